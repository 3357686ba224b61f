#pragma once

#include <QNetworkReply>
#include <QString>

#include <functional>

class PartFile;
class RateLimiter;
class RateMeter;

// One picture's download as the transfer queue sees it: finished only once its
// bytes are written and hashed, with the error and attributes of the network
// reply that answered last; its own body is empty.
class DownloadReply : public QNetworkReply
{
    Q_OBJECT

public:
    // Sends the request for the picture's bytes from offset on (0: all of them).
    using Opener = std::function<QNetworkReply *(qint64 offset)>;

    // The bytes that pass limiter are counted by meter too.
    DownloadReply(Opener open, PartFile *file, const QString &expectedMd5, RateLimiter *limiter, RateMeter *meter,
                  QObject *parent = nullptr);

    PartFile *partFile() const { return file; }
    // Ended for any reason other than the answer's own: the part file could
    // not be written, or the host sent a range other than the one asked for.
    bool failedLocally() const { return localFailure; }

    void abort() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    void send(qint64 from);
    bool isErrorPage() const;
    // Opens the part file for the answer once its status is known.
    bool beginFile();
    void store();
    void networkFinished();
    void fileWritten();
    // Drops the part file and asks for the whole picture.
    void startOver();
    void complete();
    void fail();

    Opener open;
    PartFile *file;
    QString expectedMd5;
    RateLimiter *limiter;
    RateMeter *meter;
    QNetworkReply *network = nullptr;
    qint64 offset = 0;
    bool begun = false;     // the part file is open for this answer
    bool continued = false; // this answer continues the kept part
    bool networkDone = false;
    bool localFailure = false;
    bool completed = false;
};
