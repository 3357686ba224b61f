/*
 * Builds a HistoryEntry stamped with the current time, copies the subject, status and reason from
 * the report, and marks it failed only when the item's outcome is Failed.
 */
#include "batch/historyrow.h"

#include <QDateTime>

HistoryEntry historyRow(HistoryJob job, const QString &account, const BatchRun::Item &item,
                        const ItemReport &report, const QString &path, const QString &md5, qint64 nextTryMs)
{
    HistoryEntry entry;
    entry.timeMs = QDateTime::currentMSecsSinceEpoch();
    entry.job = job;
    entry.account = account;
    entry.subject = report.subject;
    entry.path = path;
    entry.md5 = md5;
    entry.status = report.status;
    entry.reason = report.reason;
    entry.failed = item.outcome() == ItemOutcome::Failed;
    entry.nextTryMs = nextTryMs;
    return entry;
}
