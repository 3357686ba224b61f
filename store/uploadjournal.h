#pragma once

#include <QString>
#include <QStringList>

class Database;

// Pictures sent to the bucket whose registration with the site is not yet
// confirmed, per account and site, in the journal table of the local
// database. A picture is entered before its upload is sent and leaves when
// the site confirms its registration; one whose run ended before that (a
// failed registration, a killed program) stays, and a later run that finds
// it stored registers it.
class UploadJournal
{
public:
    UploadJournal(Database &database, const QString &account, const QString &domain);

    void record(const QString &md5, const QString &name, const QString &path);
    void remove(const QString &md5);
    bool contains(const QString &md5) const;
    // The files of every picture still waiting for its registration.
    QStringList paths() const;

private:
    Database &database;
    QString account;
    QString domain;
};
