/*
 * Reads the history through a History made over the shared Database for each call, so the query
 * keeps no state beyond that reference. count, page and forEach pass the caller's filter straight
 * through. failedUploadsOf builds its own filter for one day's failed uploads, and statusTexts
 * lists the texts the runs write.
 */
#include "batch/historyquery.h"

#include "batch/download/downloadstatus.h"
#include "store/imagestatus.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <initializer_list>

HistoryQuery::HistoryQuery(Database &database)
    : database(database)
{
}

int HistoryQuery::count(const HistoryFilter &filter) const
{
    return History(database).count(filter);
}

QList<HistoryEntry> HistoryQuery::page(const HistoryFilter &filter, int offset, int limit) const
{
    return History(database).page(filter, offset, limit);
}

void HistoryQuery::forEach(const HistoryFilter &filter, const std::function<void(const HistoryEntry &)> &visit) const
{
    History(database).forEach(filter, visit);
}

QStringList HistoryQuery::failedUploadsOf(QDate day) const
{
    HistoryFilter failed;
    // The window runs from this day's start to the next day's start, both taken with addDays, so a
    // day that is not 24 hours long still fits.
    failed.sinceMs = day.startOfDay().toMSecsSinceEpoch();
    failed.untilMs = day.addDays(1).startOfDay().toMSecsSinceEpoch();
    failed.downloads = false;
    failed.failedOnly = true;
    QStringList paths;
    QSet<QString> seen;
    // A file that failed twice that day has two rows, and seen keeps only the first met. A file no
    // longer on disk is left out, since it cannot be sent again.
    History(database).forEach(failed, [&paths, &seen](const HistoryEntry &entry) {
        if (!seen.contains(entry.path) && QFileInfo(entry.path).isFile()) {
            seen.insert(entry.path);
            paths.append(entry.path);
        }
    });
    return paths;
}

void HistoryQuery::removeExpired()
{
    History(database).removeExpired(QDateTime::currentMSecsSinceEpoch());
}

QStringList HistoryQuery::statusTexts()
{
    // What the recorders write: a picture known registered, left out or of a
    // dry run has no row.
    QStringList texts;
    for (const ImageStatus status : {ImageStatus::Uploaded, ImageStatus::Exists, ImageStatus::OssFailed,
                                     ImageStatus::RegisterFailed, ImageStatus::ReadFailed, ImageStatus::Stopped})
        texts.append(statusText(status));
    for (const DownloadStatus status : {DownloadStatus::Succeeded, DownloadStatus::Failed, DownloadStatus::LocalCopy,
                                        DownloadStatus::Stopped}) {
        // 已停止 is both jobs'.
        if (const QString text = statusText(status); !texts.contains(text))
            texts.append(text);
    }
    return texts;
}
