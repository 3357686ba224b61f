#pragma once

#include <QString>
#include <QStringList>

class Database;

// Pictures sent to the bucket whose registration the site has not confirmed,
// per account and site, so that a later run registers them
// (docs/architecture.md, "The upload run").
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
