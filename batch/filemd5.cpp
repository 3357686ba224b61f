#include "batch/filemd5.h"

#include "hash/librarymd5.h"

#include <QFile>

namespace {

// Read straight into one buffer of this size, past the file's own buffering:
// fewer system calls and copies than the hash's own reading of a device.
const qint64 CHUNK_SIZE = 256 * 1024;

std::atomic<qint64> bytesRead{0};

} // namespace

QString fileMd5(const QString &path, const std::atomic<bool> *cancelled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    LibraryMd5 hash;
    QByteArray chunk(CHUNK_SIZE, Qt::Uninitialized);
    for (;;) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return {};
        const qint64 read = file.read(chunk.data(), CHUNK_SIZE);
        if (read < 0)
            return {};
        if (read == 0)
            break;
        countPictureBytes(read);
        hash.addData(QByteArrayView(chunk.constData(), read));
    }
    if (!file.atEnd())
        return {};
    return hash.hexResult();
}

qint64 pictureBytesRead()
{
    return bytesRead.load();
}

void countPictureBytes(qint64 bytes)
{
    bytesRead.fetch_add(bytes, std::memory_order_relaxed);
}
