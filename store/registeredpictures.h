#pragma once

#include "base/filestamp.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>

class Database;

// The pictures whose registration the site confirmed, per account and site,
// under their path, stamp and MD5: while a file keeps both, a later run need
// not ask anyone about it.
class RegisteredPictures
{
public:
    RegisteredPictures(Database &database, const QString &account, const QString &domain);

    // Loads the entries of the account on the site, for lookups during a walk.
    void load();
    bool contains(const QString &path, const FileStamp &stamp, const QString &md5) const;
    void record(const QString &path, const FileStamp &stamp, const QString &md5);

private:
    struct Entry
    {
        FileStamp stamp;
        QString md5;
    };

    Database &database;
    QString account;
    QString domain;
    QHash<QString, Entry> entries; // as loaded
    QSqlQuery recordQuery;
    bool recordPrepared = false;
    mutable QSqlQuery lookupQuery;
    mutable bool lookupPrepared = false;
    int recordedSinceLoad = 0; // pictures recorded that are not among the entries

};
