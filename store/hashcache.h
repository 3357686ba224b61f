#pragma once

#include "base/filestamp.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>

#include <optional>

class Database;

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

// The pictures hashed before, each under its path and its file's stamp then:
// a file that keeps that stamp is not read again. Paths are kept absolute and
// clean (keyOf), so that the upload walk and the download share entries.
class HashCache
{
public:
    explicit HashCache(Database &database);

    // Loads the entries of the files under folder, for lookups during a walk
    // of it; none for an empty folder.
    void load(const QString &folder);
    // The picture at path, when its entry is trusted and its file still has
    // the recorded stamp. Every file the walk meets is looked up, which also
    // tells the cache that it is still there.
    std::optional<KnownPicture> lookup(const QString &path, const FileStamp &stamp);
    // Records a picture hashed at hashedAtNs (stampClockNowNs()).
    void store(const QString &path, const FileStamp &stamp, const KnownPicture &picture, qint64 hashedAtNs);
    // After a walk through the whole folder: removes the entries loaded for it
    // whose files it did not meet, files that are gone. Returns how many went.
    int prune();

private:
    static QString keyOf(const QString &path);

    struct Entry
    {
        FileStamp stamp;
        KnownPicture picture;
        qint64 hashedAtNs = 0;
        bool met = false;
    };
    Database &database;
    QHash<QString, Entry> entries;
    QSqlQuery storeQuery;
    bool storePrepared = false;
};
