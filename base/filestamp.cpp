/*
 * Reads a file's stamp. On Unix it uses stat, which gives nanosecond times and the inode.
 * Elsewhere it uses QFileInfo times at millisecond precision scaled to nanoseconds, and the inode
 * stays 0. stampClockNowNs gives the current time in the same nanosecond units, so it can be
 * compared with stamp times.
 */
#include "base/filestamp.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const qint64 NS_PER_SECOND = 1000000000;
const qint64 NS_PER_MS = 1000000;

} // namespace

FileStamp fileStamp(const QString &path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat status = {};
    // stat follows symlinks. On failure size stays -1, which makes the stamp invalid.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.size = qint64(status.st_size);
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * NS_PER_SECOND + status.st_mtim.tv_nsec;
    stamp.changedNs = qint64(status.st_ctim.tv_sec) * NS_PER_SECOND + status.st_ctim.tv_nsec;
    stamp.inode = quint64(status.st_ino);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.size = info.size();
    // Milliseconds times 1000000 put the value in the Unix branch's units, with the last six
    // digits always zero.
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * NS_PER_MS;
    stamp.changedNs = info.metadataChangeTime().toMSecsSinceEpoch() * NS_PER_MS;
#endif
    return stamp;
}

qint64 stampClockNowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * NS_PER_MS;
}
