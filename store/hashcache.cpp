#include "store/hashcache.h"

#include "store/database.h"
#include "store/queryexec.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace {

constexpr char CACHE_PREFIX[] = "When use hash cache:";

// The range of paths under folder, for an index scan: every path that begins
// with folder + "/" sorts from that prefix up to the prefix with its slash
// replaced by the next character.
std::pair<QString, QString> pathsUnder(const QString &folder)
{
    QString prefix = QDir::cleanPath(folder);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    QString end = prefix;
    end.back() = QChar(QLatin1Char('/').unicode() + 1);
    return {prefix, end};
}

} // namespace

QString HashCache::keyOf(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

HashCache::HashCache(Database &database)
    : database(database)
    , storeQuery(database.connection())
{
}

void HashCache::load(const QString &folder)
{
    entries.clear();
    // On the connection open now, prepared afresh at the first store.
    storeQuery = QSqlQuery(database.connection());
    storePrepared = false;
    if (folder.isEmpty())
        return;
    const auto [low, high] = pathsUnder(keyOf(folder));
    // Counted first: a table of tens of thousands grown entry by entry spends
    // more on rehashing than on reading.
    QSqlQuery count(database.connection());
    count.prepare(QStringLiteral("select count(*) from hashes where path >= :low and path < :high"));
    count.bindValue(QStringLiteral(":low"), low);
    count.bindValue(QStringLiteral(":high"), high);
    if (execOrLog(count, CACHE_PREFIX) && count.next())
        entries.reserve(count.value(0).toLongLong());
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select path, size, modified, changed, inode, md5, width, height, hashed "
                                 "from hashes where path >= :low and path < :high"));
    query.bindValue(QStringLiteral(":low"), low);
    query.bindValue(QStringLiteral(":high"), high);
    if (!execOrLog(query, CACHE_PREFIX))
        return;
    while (query.next()) {
        Entry entry;
        entry.stamp = {query.value(1).toLongLong(), query.value(2).toLongLong(), query.value(3).toLongLong(),
                       quint64(query.value(4).toLongLong())};
        entry.picture = {query.value(5).toString(), query.value(6).toInt(), query.value(7).toInt()};
        entry.hashedAtNs = query.value(8).toLongLong();
        entries.insert(query.value(0).toString(), entry);
    }
}

std::optional<KnownPicture> HashCache::lookup(const QString &path, const FileStamp &stamp)
{
    const auto found = entries.find(keyOf(path));
    if (found == entries.end())
        return std::nullopt;
    found->met = true;
    if (!stamp.isValid() || found->stamp != stamp)
        return std::nullopt;
    // Hashed within the margin of its last change: it may have changed again
    // since without its time stamp showing it.
    if (qAbs(found->hashedAtNs - stamp.modifiedNs) < HASH_TRUST_MARGIN_NS)
        return std::nullopt;
    return found->picture;
}

void HashCache::store(const QString &path, const FileStamp &stamp, const KnownPicture &picture, qint64 hashedAtNs)
{
    if (!storePrepared) {
        storePrepared = storeQuery.prepare(
            QStringLiteral("insert or replace into hashes (path, size, modified, changed, inode, md5, width, height, "
                           "hashed) values (:path, :size, :modified, :changed, :inode, :md5, :width, :height, :hashed)"));
    }
    QSqlQuery &query = storeQuery;
    query.bindValue(QStringLiteral(":path"), keyOf(path));
    query.bindValue(QStringLiteral(":size"), stamp.size);
    query.bindValue(QStringLiteral(":modified"), stamp.modifiedNs);
    query.bindValue(QStringLiteral(":changed"), stamp.changedNs);
    query.bindValue(QStringLiteral(":inode"), qint64(stamp.inode));
    query.bindValue(QStringLiteral(":md5"), picture.md5);
    query.bindValue(QStringLiteral(":width"), picture.width);
    query.bindValue(QStringLiteral(":height"), picture.height);
    query.bindValue(QStringLiteral(":hashed"), hashedAtNs);
    execOrLog(query, CACHE_PREFIX);
}

int HashCache::prune()
{
    QSqlQuery remove(database.connection());
    remove.prepare(QStringLiteral("delete from hashes where path = :path"));
    return int(entries.removeIf([&remove](QHash<QString, Entry>::iterator it) {
        if (it->met)
            return false;
        remove.bindValue(QStringLiteral(":path"), it.key());
        execOrLog(remove, CACHE_PREFIX);
        return true;
    }));
}
