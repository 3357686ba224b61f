/*
 * Presents a form upload's body as one read-only, random-access device that joins the head bytes,
 * a file on disk and the tail bytes. The network layer reads through readData, which asks the
 * limiter for part of the bytes wanted and copies that many from whichever parts the current
 * position spans. When the limiter grants nothing, the body marks itself waiting and emits
 * readyRead once the limiter reports more available. The body's size is fixed when it is built,
 * from the file's size then.
 */
#include "storage/uploadbody.h"

#include "net/ratelimiter.h"

#include <QFile>

#include <algorithm>
#include <cstring>

UploadBody::UploadBody(const QByteArray &head, QFile *file, const QByteArray &tail, RateLimiter *limiter,
                       QObject *parent)
    : QIODevice(parent)
    , head(head)
    , file(file)
    , fileSize(file->size())
    , tail(tail)
    , limiter(limiter)
{
    // The body owns the file from here and deletes it with itself.
    file->setParent(this);
    // Unbuffered: QIODevice reads no further ahead than the network layer asks.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Only a read that got nothing sets waiting, so readyRead follows once per stall rather than
    // on every grant.
    connect(limiter, &RateLimiter::available, this, [this] {
        if (!waiting)
            return;
        waiting = false;
        Q_EMIT readyRead();
    });
}

qint64 UploadBody::size() const
{
    return head.size() + fileSize + tail.size();
}

bool UploadBody::atEnd() const
{
    return pos() >= size();
}

qint64 UploadBody::readData(char *data, qint64 maxSize)
{
    // Example: head 100, file 1000 and tail 50 give a size of 1150; at position 1100, with maxSize
    // 4096, wanted is 50.
    const qint64 wanted = std::min(maxSize, size() - pos());
    if (wanted <= 0)
        return 0;
    const qint64 granted = limiter->take(wanted);
    if (granted == 0) {
        waiting = true;
        // Zero, unlike -1, tells the reader there is nothing for now rather than an error.
        return 0;
    }
    return copy(data, pos(), granted);
}

qint64 UploadBody::copy(char *data, qint64 offset, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const qint64 at = offset + done;
        qint64 moved = 0;
        // Example: at 90 with count 30 and a head of 100, 10 bytes come from the head and the loop
        // goes on at 100, the file's first byte.
        if (at < head.size()) {
            moved = std::min(count - done, head.size() - at);
            std::memcpy(data + done, head.constData() + at, size_t(moved));
        } else if (at < head.size() + fileSize) {
            const qint64 inFile = at - head.size();
            // Seeks only when the file's position is not where the body needs it, as after a seek
            // back on the body.
            if (file->pos() != inFile && !file->seek(inFile))
                return -1;
            moved = file->read(data + done, std::min(count - done, fileSize - inFile));
            // A file that shrank or cannot be read ends the upload as failed.
            if (moved <= 0)
                return -1;
        } else {
            // count never exceeds size() minus the position, so inTail stays inside the tail.
            const qint64 inTail = at - head.size() - fileSize;
            moved = std::min(count - done, tail.size() - inTail);
            std::memcpy(data + done, tail.constData() + inTail, size_t(moved));
        }
        done += moved;
    }
    return done;
}

qint64 UploadBody::writeData(const char *, qint64)
{
    // The body is read-only, so every write fails.
    return -1;
}
