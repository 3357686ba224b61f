/*
 * Keeps, for one account and domain, a row per picture path in the registered table, holding the
 * file's stamp and MD5. load copies all of the pair's rows into an in-memory hash. contains
 * answers from that hash and goes to the table only for paths recorded after the load. record
 * writes with insert or replace, then either updates the loaded entry or counts the path as
 * recorded since the load. Without a prior load the hash is empty, so contains answers false until
 * something is recorded.
 */
#include "store/registeredpictures.h"

#include "store/database.h"
#include "store/queryexec.h"

#include <QVariant>

namespace {

// Passed to execOrLog with every query of this file.
constexpr char REGISTERED_PREFIX[] = "When use registered pictures:";

} // namespace

RegisteredPictures::RegisteredPictures(Database &database, const QString &account, const QString &domain)
    : database(database)
    // A null text would be stored as NULL, which equals nothing in a query.
    , account(account.isNull() ? QStringLiteral("") : account)
    , domain(domain.isNull() ? QStringLiteral("") : domain)
    , recordQuery(database.connection())
    , lookupQuery(database.connection())
{
}

void RegisteredPictures::load()
{
    // A second load starts afresh, and a count of zero means that nothing this object wrote is
    // missing from the hash.
    entries.clear();
    recordedSinceLoad = 0;
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    // Reads every row of the pair in one pass; forward-only because each row is read once.
    query.prepare(QStringLiteral("select path, size, modified, changed, inode, md5 from registered "
                                 "where account = :account and domain = :domain"));
    query.bindValue(QStringLiteral(":account"), account);
    query.bindValue(QStringLiteral(":domain"), domain);
    if (!execOrLog(query, REGISTERED_PREFIX))
        return;
    while (query.next()) {
        // Column order follows the select: size, modified, changed, inode. The inode comes back as
        // a signed integer and is cast back, undoing record's cast to qint64.
        const FileStamp stamp{query.value(1).toLongLong(), query.value(2).toLongLong(), query.value(3).toLongLong(),
                              quint64(query.value(4).toLongLong())};
        entries.insert(query.value(0).toString(), {stamp, query.value(5).toString()});
    }
}

bool RegisteredPictures::contains(const QString &path, const FileStamp &stamp, const QString &md5) const
{
    // A stamp that isValid rejects never matches, even if a row for it exists.
    if (!stamp.isValid())
        return false;
    const auto found = entries.constFind(path);
    // A loaded path is decided here alone: both the stamp and the MD5 must equal. record keeps
    // this entry current, so the table is never asked about it.
    if (found != entries.cend())
        return found->stamp == stamp && found->md5 == md5;
    // With nothing recorded since the load, a path missing from the hash is reported absent
    // without any query.
    if (recordedSinceLoad == 0)
        return false;
    // Recorded since the load, and not held: a watch records pictures for
    // weeks. Looked up by the table's key.
    if (!lookupPrepared) {
        // Prepared on first use and reused; a failed prepare leaves the flag false, so the next
        // call prepares again.
        lookupPrepared = lookupQuery.prepare(
            QStringLiteral("select size, modified, changed, inode, md5 from registered "
                           "where account = :account and domain = :domain and path = :path"));
    }
    lookupQuery.bindValue(QStringLiteral(":account"), account);
    lookupQuery.bindValue(QStringLiteral(":domain"), domain);
    lookupQuery.bindValue(QStringLiteral(":path"), path);
    // A failed execution and a missing row both read as not registered.
    if (!execOrLog(lookupQuery, REGISTERED_PREFIX) || !lookupQuery.next())
        return false;
    const FileStamp recorded{lookupQuery.value(0).toLongLong(), lookupQuery.value(1).toLongLong(),
                             lookupQuery.value(2).toLongLong(), quint64(lookupQuery.value(3).toLongLong())};
    const bool same = recorded == stamp && lookupQuery.value(4).toString() == md5;
    // Releases the fetched row so the reused query holds no open result until its next execution.
    lookupQuery.finish();
    return same;
}

void RegisteredPictures::record(const QString &path, const FileStamp &stamp, const QString &md5)
{
    // Invalid stamps are not stored, which matches contains never accepting them.
    if (!stamp.isValid())
        return;
    if (!recordPrepared) {
        // Prepared once, like the lookup. insert or replace keeps one row per key, so recording a
        // path again overwrites its stamp and MD5.
        recordPrepared = recordQuery.prepare(
            QStringLiteral("insert or replace into registered (account, domain, path, size, modified, changed, inode, "
                           "md5) values (:account, :domain, :path, :size, :modified, :changed, :inode, :md5)"));
    }
    recordQuery.bindValue(QStringLiteral(":account"), account);
    recordQuery.bindValue(QStringLiteral(":domain"), domain);
    recordQuery.bindValue(QStringLiteral(":path"), path);
    recordQuery.bindValue(QStringLiteral(":size"), stamp.size);
    recordQuery.bindValue(QStringLiteral(":modified"), stamp.modifiedNs);
    recordQuery.bindValue(QStringLiteral(":changed"), stamp.changedNs);
    // Bound as signed 64-bit; an inode above the signed range keeps its bits and is read back by
    // load's cast.
    recordQuery.bindValue(QStringLiteral(":inode"), qint64(stamp.inode));
    recordQuery.bindValue(QStringLiteral(":md5"), md5);
    // On failure neither the hash nor the count changes.
    if (!execOrLog(recordQuery, REGISTERED_PREFIX))
        return;
    // An entry loaded is brought up to date; any other stays in the table only.
    const auto loaded = entries.find(path);
    // Each record of a path outside the hash adds one, repeats included: recording the same new
    // path twice gives 2. Only zero or non-zero is ever tested.
    if (loaded != entries.end())
        *loaded = {stamp, md5};
    else
        ++recordedSinceLoad;
}
