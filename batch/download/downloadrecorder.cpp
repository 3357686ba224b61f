/*
 * Keeps a download run's database work together: the hash cache and history share one database,
 * and TurnWrites gathers writes into one transaction per event-loop turn. Every method that writes
 * calls writes->open() first; placedIn only loads the cache, so it opens nothing.
 */
#include "batch/download/downloadrecorder.h"

#include "batch/download/downloadrow.h"
#include "batch/historyrow.h"
#include "store/turnwrites.h"

#include <QDateTime>

DownloadRecorder::DownloadRecorder(Database &database, QObject *parent)
    : QObject(parent)
    , cache(database)
    , history(database)
    , writes(new TurnWrites(database, this))
{
}

DownloadRecorder::~DownloadRecorder() = default;

void DownloadRecorder::beginRun()
{
    writes->open();
    // Rows past their keeping are judged against the current time, at the start of each run.
    history.removeExpired(QDateTime::currentMSecsSinceEpoch());
}

void DownloadRecorder::placedIn(const QString &folder)
{
    cache.load(folder);
}

std::optional<QString> DownloadRecorder::knownMd5(const QString &path, const FileStamp &stamp)
{
    // An empty result when the cache lacks the path or its stamp differs, so the caller reads the
    // file.
    if (const std::optional<KnownPicture> known = cache.lookup(path, stamp))
        return known->md5;
    return std::nullopt;
}

void DownloadRecorder::hashed(const QString &path, const FileStamp &stamp, const QString &md5)
{
    writes->open();
    cache.store(path, stamp, {md5, 0, 0}, stampClockNowNs());
}

void DownloadRecorder::finished(const DownloadRow &row, const QString &account)
{
    writes->open();
    // The name the site gave; the path says where it was saved.
    history.add(historyRow(HistoryJob::Download, account, row, {statusText(row.status), row.subject(), row.reason},
                           row.path, row.md5));
}
