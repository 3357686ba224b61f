#include "store/database.h"

#include "base/config.h"
#include "store/walcheckpointer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>

namespace {

const char DRIVER[] = "QSQLITE";
const char FILE_NAME[] = "/zam.dat";
const char CONNECTION_PREFIX[] = "zamtu-database-";
const char PROBE_SUFFIX[] = "-probe";
const int BUSY_TIMEOUT_MS = 10000;

// Why the file cannot be used, translated when told (problem()).
constexpr QStringView NEWER_FILE = u"" QT_TRANSLATE_NOOP("Database", "由较新版本的程序创建，请使用新版本");
constexpr QStringView DAMAGED_FILE = u"" QT_TRANSLATE_NOOP("Database", "文件已损坏或不是数据库");
constexpr QStringView READ_ONLY_FILE = u"" QT_TRANSLATE_NOOP("Database", "文件只读");
constexpr QStringView CANNOT_OPEN = u"" QT_TRANSLATE_NOOP("Database", "无法打开");
constexpr QStringView CANNOT_MIGRATE = u"" QT_TRANSLATE_NOOP("Database", "无法升级到本程序的版本");

std::atomic<int> connections{0};

// The tables of schema version 1, each made only when missing: the releases
// before there was a version wrote the same ones, but a file of theirs may
// lack some.
const QLatin1String VERSION_1_TABLES[] = {
    QLatin1String("create table if not exists user(username varchar(128),password varchar(128))"),
    QLatin1String("create table if not exists image(id integer, name text, path text, status text)"),
    // Every step of a picture finds its row by id: without an index each
    // lookup reads the whole queue of a large run.
    QLatin1String("create index if not exists image_id on image(id)"),
    // What the program remembers between runs: the pictures already hashed,
    // and the uploads whose registration the site has not confirmed yet.
    QLatin1String("create table if not exists hashes(path text primary key, size integer, "
                  "modified integer, changed integer, inode integer, md5 text, width integer, "
                  "height integer, hashed integer)"),
    QLatin1String("create table if not exists journal(account text, domain text, md5 text, name text, "
                  "path text, time integer, primary key (account, domain, md5))"),
};

// Version 2: the pictures whose registration the site confirmed, per account
// and site, under their file's path and the stamp it had then.
const QLatin1String VERSION_2_TABLES[] = {
    QLatin1String("create table if not exists registered(account text, domain text, path text, size integer, "
                  "modified integer, changed integer, inode integer, md5 text, "
                  "primary key (account, domain, path))"),
};

// Version 3: every finished picture of every run, for the history; looked
// at newest first, a day or a job at a time.
const QLatin1String VERSION_3_TABLES[] = {
    QLatin1String("create table if not exists history(id integer primary key, time integer, job integer, "
                  "account text, subject text, path text, md5 text, status text, reason text, "
                  "failed integer, next_try integer)"),
    QLatin1String("create index if not exists history_time on history(time)"),
};

// What the tables as the latest step leaves them make, by name. They are made
// again at every start when missing, so that a table lost from the file comes
// back empty. A step that changes a table gives it its own statements.
const QLatin1String CURRENT_OBJECTS[] = {QLatin1String("user"),    QLatin1String("image"),
                                         QLatin1String("image_id"), QLatin1String("hashes"),
                                         QLatin1String("journal"),  QLatin1String("registered"),
                                         QLatin1String("history"),  QLatin1String("history_time")};

template<std::size_t N>
bool execAll(QSqlDatabase &db, const QLatin1String (&statements)[N])
{
    QSqlQuery query(db);
    for (const QLatin1String &statement : statements) {
        if (!query.exec(statement)) {
            qDebug() << "When migrate database:" << query.lastError();
            return false;
        }
    }
    return true;
}

bool toVersion1(QSqlDatabase &db)
{
    return execAll(db, VERSION_1_TABLES);
}

bool toVersion2(QSqlDatabase &db)
{
    return execAll(db, VERSION_2_TABLES);
}

bool toVersion3(QSqlDatabase &db)
{
    return execAll(db, VERSION_3_TABLES);
}

bool makeCurrentTables(QSqlDatabase &db)
{
    return toVersion1(db) && toVersion2(db) && toVersion3(db);
}

// Step n takes a file of version n to version n + 1, keeping its rows. The
// next change of the schema is one more step at the end.
using MigrationStep = bool (*)(QSqlDatabase &);
const MigrationStep MIGRATIONS[] = {
    toVersion1,
    toVersion2,
    toVersion3,
};
static_assert(std::size(MIGRATIONS) == Database::SCHEMA_VERSION, "one migration step per schema version");

std::optional<int> userVersion(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return std::nullopt;
    return query.value(0).toInt();
}

bool hasCurrentTables(QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select name from sqlite_master"));
    if (!query.exec())
        return false;
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString());
    return std::all_of(std::begin(CURRENT_OBJECTS), std::end(CURRENT_OBJECTS),
                       [&names](QLatin1String name) { return names.contains(name); });
}

// Write-ahead logging, with commits that are not forced to disk one by one: a
// batch run writes a status for every step of every picture. The file stays an
// ordinary SQLite 3 database that another copy of the program can read while
// this one runs; a crash may lose the last status updates, never the file.
// Accounts are written durably all the same (see AccountStore). The log is
// copied back into the file by a thread of its own, not by SQLite inside one
// of this thread's commits (see WalCheckpointer).
void useWriteAheadLog(QSqlDatabase &db)
{
    QSqlQuery query(db);
    // Another copy of the program may be writing (the window and a command
    // line run): wait for it rather than fail.
    query.exec(QStringLiteral("PRAGMA busy_timeout=") + QString::number(BUSY_TIMEOUT_MS));
    query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
}

} // namespace

Database::Database(QObject *parent)
    : QObject(parent)
    , connectionName(QLatin1String(CONNECTION_PREFIX) + QString::number(++connections))
{
    // Made at once, closed: a query on a database that never opened fails
    // instead of falling back to Qt's default connection.
    QSqlDatabase::addDatabase(QLatin1String(DRIVER), connectionName);
}

Database::~Database()
{
    close();
    QSqlDatabase::removeDatabase(connectionName);
}

bool Database::open(const QString &baseDir)
{
    close();
    file.clear();
    why.clear();

    // Only a portable copy (or a caller naming its folder) keeps the database
    // beside itself: an installed copy never writes there, not even as root.
    QStringList folders;
    const bool beside = !baseDir.isEmpty() || isPortableCopy();
    const QString appDir = baseDir.isEmpty() ? QCoreApplication::applicationDirPath() : baseDir;
    if (beside)
        folders.append(appDir + QStringLiteral("/data"));
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!userFolder.isEmpty())
        folders.append(userFolder);

    why = CANNOT_OPEN.toString();
    for (const QString &folder : std::as_const(folders)) {
        switch (openAt(folder)) {
        case Attempt::Opened:
            why.clear();
            return true;
        case Attempt::Refused:
            return false;
        case Attempt::Unavailable:
            break;
        }
    }
    return false;
}

Database::Attempt Database::openAt(const QString &folder)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1String(FILE_NAME);
    file = path;
    // SQLite opens a file it may not write read-only, and every write then
    // fails quietly: a remembered account would silently not stick.
    const QFileInfo info(path);
    if (info.exists() && !info.isWritable()) {
        qDebug() << "When try open database:" << path << "is read-only";
        why = READ_ONLY_FILE.toString();
        return Attempt::Unavailable;
    }
    const QString refused = refusal(path);
    if (!refused.isEmpty()) {
        refuse(path, refused);
        return Attempt::Refused;
    }

    QSqlDatabase db = connection();
    db.setDatabaseName(path);
    if (!db.open()) {
        qDebug() << "When try open database:" << db.lastError();
        why = CANNOT_OPEN.toString();
        return Attempt::Unavailable;
    }
    useWriteAheadLog(db);
    if (!migrate(db)) {
        db.close();
        return Attempt::Refused;
    }
    checkpointer = std::make_unique<WalCheckpointer>(path);
    return Attempt::Opened;
}

QString Database::refusal(const QString &path) const
{
    // An empty file is a database with nothing in it yet.
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return {};

    QString result;
    const QString probeName = connectionName + QLatin1String(PROBE_SUFFIX);
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QLatin1String(DRIVER), probeName);
        probe.setDatabaseName(path);
        // Read-only: SQLite cannot write to the file through it, not even to
        // copy a log left beside it back into it.
        probe.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=")
                                + QString::number(BUSY_TIMEOUT_MS));
        if (!probe.open()) {
            result = DAMAGED_FILE.toString();
        } else {
            const std::optional<int> version = userVersion(probe);
            QSqlQuery check(probe);
            if (!version) {
                result = DAMAGED_FILE.toString();
            } else if (*version > SCHEMA_VERSION) {
                // A newer program's file may hold what this one would not
                // know to keep: left alone, not even checked.
                result = NEWER_FILE.toString();
            } else if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()
                       || check.value(0).toString() != QLatin1String("ok")) {
                result = DAMAGED_FILE.toString();
            }
        }
        probe.close();
    }
    QSqlDatabase::removeDatabase(probeName);
    return result;
}

bool Database::migrate(QSqlDatabase &db)
{
    // Most starts find the file as it should be: they take no write lock,
    // and do not wait for another copy of the program that holds it.
    if (userVersion(db) == SCHEMA_VERSION && hasCurrentTables(db))
        return true;
    QSqlQuery query(db);
    // Takes the write lock at once: another copy of the program starting at
    // the same moment migrates either before or after, never half.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        qDebug() << "When migrate database:" << query.lastError();
        refuse(db.databaseName(), CANNOT_MIGRATE.toString());
        return false;
    }
    const std::optional<int> version = userVersion(db);
    bool migrated = version.has_value();
    if (version && *version > SCHEMA_VERSION) {
        // A newer copy of the program got there between the check and now.
        query.exec(QStringLiteral("ROLLBACK"));
        refuse(db.databaseName(), NEWER_FILE.toString());
        return false;
    }
    for (int step = version.value_or(0); migrated && step < SCHEMA_VERSION; ++step)
        migrated = MIGRATIONS[step](db);
    migrated = migrated && makeCurrentTables(db);
    if (migrated && *version != SCHEMA_VERSION)
        migrated = query.exec(QStringLiteral("PRAGMA user_version=") + QString::number(SCHEMA_VERSION));
    migrated = migrated && query.exec(QStringLiteral("COMMIT"));
    if (!migrated) {
        qDebug() << "When migrate database:" << query.lastError();
        query.exec(QStringLiteral("ROLLBACK"));
        refuse(db.databaseName(), CANNOT_MIGRATE.toString());
    }
    return migrated;
}

void Database::refuse(const QString &path, const QString &reason)
{
    qDebug() << "When try open database:" << path << reason;
    file = path;
    why = reason;
}

void Database::close()
{
    checkpointer.reset();
    QSqlDatabase db = connection();
    db.close();
    transactionOpen = false;
}

bool Database::isOpen() const
{
    return connection().isOpen();
}

QString Database::path() const
{
    return file;
}

QString Database::problem() const
{
    if (why.isEmpty())
        return {};
    return tr("本地数据库无法使用：%1（%2）").arg(file, QCoreApplication::translate("Database", why.toUtf8().constData()));
}

bool Database::flushLog()
{
    QSqlQuery query(connection());
    return query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && query.next() && query.value(0).toInt() == 0;
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(connectionName, false);
}
