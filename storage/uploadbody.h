#pragma once

#include <QByteArray>
#include <QIODevice>

class QFile;
class RateLimiter;

// A form upload's body as the network layer reads it, the file streamed from
// disk as the limiter grants (readyRead() when it grants more), so that no
// more than one read of the file is held in memory.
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
