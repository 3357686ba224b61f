/*
 * Prints the remembered history as result lines: execute() drops expired entries, then prints each
 * entry the filter lets through, one line each, prefixed with its time.
 */
#include "cli/historycommand.h"

#include "batch/batchrun.h"
#include "batch/download/downloadrun.h"
#include "cli/exitstatus.h"
#include "cli/reportline.h"
#include "cli/terminal.h"

#include <QDateTime>

namespace {

constexpr QLatin1String TIME_FORMAT("yyyy-MM-dd HH:mm:ss");

} // namespace

HistoryCommand::HistoryCommand(Terminal &terminal, HistoryQuery &history, const HistoryFilter &filter)
    : terminal(terminal)
    , history(history)
    , filter(filter)
{
}

// A bare date counts from the start of that day in local time; otherwise a full ISO date and time
// is tried, and 0 means neither parsed.
qint64 HistoryCommand::parseSince(const QString &date)
{
    const QDate day = QDate::fromString(date, Qt::ISODate);
    if (day.isValid())
        return day.startOfDay().toMSecsSinceEpoch();
    const QDateTime moment = QDateTime::fromString(date, Qt::ISODate);
    return moment.isValid() ? moment.toMSecsSinceEpoch() : 0;
}

QString HistoryCommand::line(const HistoryEntry &entry)
{
    // A download's subject is the name the site gave; its run's line named
    // where the picture was saved.
    const bool saved = entry.job == HistoryJob::Download && !entry.path.isEmpty();
    ItemReport report{entry.status, saved ? DownloadRun::savedSubject(entry.path) : entry.subject, entry.reason};
    // A picture that waits before a watch sends it again says until when.
    if (entry.nextTryMs > 0) {
        const QString next = QStringLiteral("下次尝试 ")
            + QDateTime::fromMSecsSinceEpoch(entry.nextTryMs).toString(TIME_FORMAT);
        // The wait is joined to any reason with a separator, or becomes the whole reason when
        // there was none.
        report.reason = report.reason.isEmpty() ? next : report.reason + QStringLiteral("；") + next;
    }
    return QDateTime::fromMSecsSinceEpoch(entry.timeMs).toString(TIME_FORMAT) + QLatin1Char('\t')
        + reportLine(report);
}

int HistoryCommand::execute()
{
    history.removeExpired();
    history.forEach(filter, [this](const HistoryEntry &entry) { terminal.printResult(line(entry)); });
    // Always EXIT_OK, even when no entry matched.
    return EXIT_OK;
}
