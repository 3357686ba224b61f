/*
 * Stores, per account and domain, one journal row per picture MD5 with its name, file path and the
 * time it was recorded. A picture is recorded, later removed by its MD5, and paths lists the files
 * still waiting. Each method prepares a fresh query on the shared connection. Failures are passed
 * to execOrLog and otherwise read as absence: contains answers false, and paths gives an empty
 * list.
 */
#include "store/uploadjournal.h"

#include "store/database.h"
#include "store/queryexec.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Passed to execOrLog with every query of this file.
constexpr char JOURNAL_PREFIX[] = "When use upload journal:";

} // namespace

UploadJournal::UploadJournal(Database &database, const QString &account, const QString &domain)
    : database(database)
    // A null text would be stored as NULL, which equals nothing in a query.
    , account(account.isNull() ? QStringLiteral("") : account)
    , domain(domain.isNull() ? QStringLiteral("") : domain)
{
}

void UploadJournal::record(const QString &md5, const QString &name, const QString &path)
{
    QSqlQuery query(database.connection());
    // insert or replace keeps one row per key of the table, so recording a key again replaces its
    // name, path and time.
    query.prepare(QStringLiteral("insert or replace into journal (account, domain, md5, name, path, time) "
                                 "values (:account, :domain, :md5, :name, :path, :time)"));
    query.bindValue(QStringLiteral(":account"), account);
    query.bindValue(QStringLiteral(":domain"), domain);
    query.bindValue(QStringLiteral(":md5"), md5);
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":path"), path);
    // Whole seconds since the Unix epoch, taken when the row is written.
    query.bindValue(QStringLiteral(":time"), QDateTime::currentSecsSinceEpoch());
    execOrLog(query, JOURNAL_PREFIX);
}

void UploadJournal::remove(const QString &md5)
{
    QSqlQuery query(database.connection());
    // Removing an MD5 that has no row deletes nothing and is not an error.
    query.prepare(QStringLiteral("delete from journal where account = :account and domain = :domain and md5 = :md5"));
    query.bindValue(QStringLiteral(":account"), account);
    query.bindValue(QStringLiteral(":domain"), domain);
    query.bindValue(QStringLiteral(":md5"), md5);
    execOrLog(query, JOURNAL_PREFIX);
}

bool UploadJournal::contains(const QString &md5) const
{
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral("select 1 from journal where account = :account and domain = :domain and md5 = :md5"));
    query.bindValue(QStringLiteral(":account"), account);
    query.bindValue(QStringLiteral(":domain"), domain);
    query.bindValue(QStringLiteral(":md5"), md5);
    // select 1 only tests for a row; a failed execution reads as not present.
    return execOrLog(query, JOURNAL_PREFIX) && query.next();
}

QStringList UploadJournal::paths() const
{
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral("select path from journal where account = :account and domain = :domain"));
    query.bindValue(QStringLiteral(":account"), account);
    query.bindValue(QStringLiteral(":domain"), domain);
    QStringList result;
    // A failed query gives the same empty list as an empty journal.
    if (!execOrLog(query, JOURNAL_PREFIX))
        return result;
    // One path per row, in whatever order the table returns them, since the query has no order by.
    while (query.next())
        result.append(query.value(0).toString());
    return result;
}
