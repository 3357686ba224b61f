#pragma once

#include <QByteArray>
#include <QIODevice>

class QFile;
class RateLimiter;

// The body of a form upload as the network layer reads it: the form's fields
// and the file part's head, the file streamed from disk, and the closing
// boundary. Only as many bytes as the limiter grants are handed over; when
// the share is used up the network layer waits for readyRead(). Nothing
// beyond one read of the file is held in memory.
class UploadBody : public QIODevice
{
    Q_OBJECT

public:
    // Takes file, open for reading; limiter may be unlimited.
    UploadBody(const QByteArray &head, QFile *file, const QByteArray &tail, RateLimiter *limiter,
               QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    // Copies up to count bytes from offset of the whole body; -1 when the file
    // cannot be read.
    qint64 copy(char *data, qint64 offset, qint64 count);

    QByteArray head;
    QFile *file;
    qint64 fileSize;
    QByteArray tail;
    RateLimiter *limiter;
    bool waiting = false;
};
