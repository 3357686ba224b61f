#pragma once

#include "base/filestamp.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

// A file may change again within the granularity of its time stamp: an entry
// recorded this close to the file's modification time is not trusted, and
// the file is hashed again.
inline constexpr qint64 HASH_TRUST_MARGIN_NS = 2000000000;

// What is known of a hashed picture.
struct KnownPicture
{
    QString md5;
    int width = 0;
    int height = 0;
};

// The pictures hashed before, in the hash table of the local database, each
// under its path and the stamp its file had then. A picture whose file still
// has that stamp need not be read again.
class HashCache
{
public:
    // Loads the entries of the files under folder, for lookups during a walk
    // of it.
    void load(const QString &folder);
    // The picture at path, when its entry is trusted and its file still has
    // the recorded stamp.
    std::optional<KnownPicture> lookup(const QString &path, const FileStamp &stamp) const;
    // Records a picture hashed at hashedAtNs (stampClockNowNs()).
    static void store(const QString &path, const FileStamp &stamp, const KnownPicture &picture, qint64 hashedAtNs);
    // Removes the entries under folder whose paths are not in seen: files
    // that are gone or no longer pictures. Returns how many went.
    static int prune(const QString &folder, const QSet<QString> &seen);

private:
    struct Entry
    {
        FileStamp stamp;
        KnownPicture picture;
        qint64 hashedAtNs = 0;
    };
    QHash<QString, Entry> entries;
};
