#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>

#include <functional>

class Database;

// Which job a history row comes from.
enum class HistoryJob { Upload, Download };

// One finished picture of a run, as the history keeps it.
struct HistoryEntry
{
    qint64 timeMs = 0; // when it finished, ms since the epoch (UTC)
    HistoryJob job = HistoryJob::Upload;
    QString account;
    QString subject; // the picture's path, or category/name
    QString path;    // its file on disk, when it has one
    QString md5;
    QString status; // the run's status text
    QString reason;
    bool failed = false;
    qint64 nextTryMs = 0; // a picture that waits before it is taken again: when; 0 otherwise
};

// What a look at the history asks for; an empty field asks for anything.
struct HistoryFilter
{
    qint64 sinceMs = 0; // from, inclusive
    qint64 untilMs = 0; // to, exclusive
    bool uploads = true;
    bool downloads = true;
    bool failedOnly = false;
    QString status;
    QString text; // part of the subject
};

// Every finished picture of every run, newest last. Writes join whatever
// transaction is open; reads go a page at a time, so a long history is never
// held whole.
class History
{
public:
    explicit History(Database &database);

    void add(const HistoryEntry &entry);
    // At most limit rows that match, newest first, after skipping offset.
    QList<HistoryEntry> page(const HistoryFilter &filter, int offset, int limit) const;
    int count(const HistoryFilter &filter) const;
    // Every row that matches, oldest first, one at a time.
    void forEach(const HistoryFilter &filter, const std::function<void(const HistoryEntry &)> &visit) const;
    // Removes the rows older than beforeMs; returns how many went.
    int removeOlderThan(qint64 beforeMs);
    // Removes the rows older than the settings keep them (historyKeepDays)
    // at nowMs; returns how many went.
    int removeExpired(qint64 nowMs);

private:
    Database &database;
    QSqlQuery addQuery;
    bool addPrepared = false;
};
