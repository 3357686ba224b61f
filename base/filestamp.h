#pragma once

#include <QString>

// What tells one version of a file from another without reading it: size,
// times to the nanosecond (a rewrite in place) and inode (a replacement; 0
// where the platform has none).
struct FileStamp
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;

    bool isValid() const { return size >= 0; }
    bool operator==(const FileStamp &other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs
            && inode == other.inode;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// The stamp of the file at path, following links; invalid when it cannot be
// read.
FileStamp fileStamp(const QString &path);

// Now, on the clock the stamps use, in nanoseconds since the epoch.
qint64 stampClockNowNs();
