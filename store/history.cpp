/*
 * Keeps the run history in the history table. add writes through one statement prepared on first
 * use. page, count and forEach build their where clause from the same HistoryFilter through
 * whereOf and bind, so a page and its count agree. Rows are read forward only and turned into
 * HistoryEntry values by entryAt. Expiry deletes by time, against the number of days the settings
 * keep.
 */
#include "store/history.h"

#include "base/config.h"
#include "store/database.h"
#include "store/queryexec.h"

#include <QStringList>
#include <QVariant>

namespace {

constexpr char HISTORY_PREFIX[] = "When use history:";
// 86,400,000 ms, as a qint64, so days times it is multiplied in 64 bits.
const qint64 MS_PER_DAY = 24LL * 60 * 60 * 1000;

// The where clause of filter, with its values bound by bind.
struct Clause
{
    QString text;
    QList<std::pair<QString, QVariant>> values;
};

// Each field that is set adds one condition, and the conditions are joined by and; with no field
// set the text is empty and every row matches. A time of 0 leaves that end open. Uploads and
// downloads both set, or both clear, add no job condition; uploads alone binds
// int(HistoryJob::Upload), which is 0.
Clause whereOf(const HistoryFilter &filter)
{
    QStringList parts;
    Clause clause;
    if (filter.sinceMs > 0) {
        parts.append(QStringLiteral("time >= :since"));
        clause.values.append({QStringLiteral(":since"), filter.sinceMs});
    }
    if (filter.untilMs > 0) {
        parts.append(QStringLiteral("time < :until"));
        clause.values.append({QStringLiteral(":until"), filter.untilMs});
    }
    if (filter.uploads != filter.downloads) {
        parts.append(QStringLiteral("job = :job"));
        clause.values.append({QStringLiteral(":job"), int(filter.uploads ? HistoryJob::Upload : HistoryJob::Download)});
    }
    // add stores failed as 0 or 1, so no value needs binding here.
    if (filter.failedOnly)
        parts.append(QStringLiteral("failed = 1"));
    if (!filter.status.isEmpty()) {
        parts.append(QStringLiteral("status = :status"));
        clause.values.append({QStringLiteral(":status"), filter.status});
    }
    if (!filter.text.isEmpty()) {
        // instr, not like: the member's text may hold % and _.
        parts.append(QStringLiteral("instr(subject, :text) > 0"));
        clause.values.append({QStringLiteral(":text"), filter.text});
    }
    if (!parts.isEmpty())
        clause.text = QStringLiteral(" where ") + parts.join(QStringLiteral(" and "));
    return clause;
}

// Binds by name, so the order of the values does not matter; the query must be prepared before
// this is called.
void bind(QSqlQuery &query, const Clause &clause)
{
    for (const auto &value : clause.values)
        query.bindValue(value.first, value.second);
}

// The column order here is the order entryAt reads by index; change both together.
const QLatin1String COLUMNS("select time, job, account, subject, path, md5, status, reason, failed, next_try "
                            "from history");

HistoryEntry entryAt(const QSqlQuery &query)
{
    HistoryEntry entry;
    entry.timeMs = query.value(0).toLongLong();
    // Any job value other than Download's reads as an upload.
    entry.job = query.value(1).toInt() == int(HistoryJob::Download) ? HistoryJob::Download : HistoryJob::Upload;
    entry.account = query.value(2).toString();
    entry.subject = query.value(3).toString();
    entry.path = query.value(4).toString();
    entry.md5 = query.value(5).toString();
    entry.status = query.value(6).toString();
    entry.reason = query.value(7).toString();
    entry.failed = query.value(8).toInt() != 0;
    entry.nextTryMs = query.value(9).toLongLong();
    return entry;
}

} // namespace

History::History(Database &database)
    : database(database)
    , addQuery(database.connection())
{
}

void History::add(const HistoryEntry &entry)
{
    // A failed prepare leaves addPrepared false, so the next add prepares again.
    if (!addPrepared) {
        addPrepared = addQuery.prepare(
            QStringLiteral("insert into history (time, job, account, subject, path, md5, status, reason, failed, "
                           "next_try) values (:time, :job, :account, :subject, :path, :md5, :status, :reason, "
                           ":failed, :next)"));
    }
    // A null text would be stored as NULL, which equals nothing in a query.
    const auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    addQuery.bindValue(QStringLiteral(":time"), entry.timeMs);
    addQuery.bindValue(QStringLiteral(":job"), int(entry.job));
    addQuery.bindValue(QStringLiteral(":account"), text(entry.account));
    addQuery.bindValue(QStringLiteral(":subject"), text(entry.subject));
    addQuery.bindValue(QStringLiteral(":path"), text(entry.path));
    addQuery.bindValue(QStringLiteral(":md5"), text(entry.md5));
    addQuery.bindValue(QStringLiteral(":status"), text(entry.status));
    addQuery.bindValue(QStringLiteral(":reason"), text(entry.reason));
    addQuery.bindValue(QStringLiteral(":failed"), entry.failed ? 1 : 0);
    addQuery.bindValue(QStringLiteral(":next"), entry.nextTryMs);
    execOrLog(addQuery, HISTORY_PREFIX);
}

QList<HistoryEntry> History::page(const HistoryFilter &filter, int offset, int limit) const
{
    const Clause clause = whereOf(filter);
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    // id breaks ties among rows of the same millisecond, so successive pages neither repeat nor
    // skip a row.
    query.prepare(COLUMNS + clause.text + QStringLiteral(" order by time desc, id desc limit :limit offset :offset"));
    bind(query, clause);
    query.bindValue(QStringLiteral(":limit"), limit);
    query.bindValue(QStringLiteral(":offset"), offset);
    QList<HistoryEntry> rows;
    if (!execOrLog(query, HISTORY_PREFIX))
        return rows;
    while (query.next())
        rows.append(entryAt(query));
    return rows;
}

void History::forEach(const HistoryFilter &filter, const std::function<void(const HistoryEntry &)> &visit) const
{
    const Clause clause = whereOf(filter);
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    // Rows reach visit one at a time as the query steps, so only the current one is held.
    query.prepare(COLUMNS + clause.text + QStringLiteral(" order by time, id"));
    bind(query, clause);
    if (!execOrLog(query, HISTORY_PREFIX))
        return;
    while (query.next())
        visit(entryAt(query));
}

int History::count(const HistoryFilter &filter) const
{
    const Clause clause = whereOf(filter);
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral("select count(*) from history") + clause.text);
    bind(query, clause);
    // A failed query reads as 0, the same as no match.
    if (!execOrLog(query, HISTORY_PREFIX) || !query.next())
        return 0;
    return query.value(0).toInt();
}

int History::removeOlderThan(qint64 beforeMs)
{
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral("delete from history where time < :before"));
    query.bindValue(QStringLiteral(":before"), beforeMs);
    if (!execOrLog(query, HISTORY_PREFIX))
        return 0;
    // The number of rows the delete removed; a failed delete also returns 0.
    return query.numRowsAffected();
}

int History::removeExpired(qint64 nowMs)
{
    // With 30 kept days, the cut is nowMs minus 2,592,000,000 ms, and every row older than that
    // goes.
    return removeOlderThan(nowMs - qint64(historyKeepDays()) * MS_PER_DAY);
}
