#pragma once

#include "store/history.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Database;

// The history of both jobs as the window and the command line read it: pages
// newest first, all rows oldest first, a day's failed uploads, the statuses.
// Made at the start and handed to whoever shows it.
class HistoryQuery
{
public:
    explicit HistoryQuery(Database &database);

    int count(const HistoryFilter &filter) const;
    // At most limit rows that match, newest first, after skipping offset.
    QList<HistoryEntry> page(const HistoryFilter &filter, int offset, int limit) const;
    // Every row that matches, oldest first, one at a time.
    void forEach(const HistoryFilter &filter, const std::function<void(const HistoryEntry &)> &visit) const;
    // The files of the uploads that failed on day and are still there, each
    // once, oldest first: what a new run may send again.
    QStringList failedUploadsOf(QDate day) const;
    // Removes the rows older than the settings keep them.
    void removeExpired();

    // The statuses the runs record a finished picture with, the upload's
    // first, each text once, as the status tables spell them.
    static QStringList statusTexts();

private:
    Database &database;
};
