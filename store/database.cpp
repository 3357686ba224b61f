#include "store/database.h"

#include "base/config.h"
#include "store/walcheckpointer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace {

const char DRIVER[] = "QSQLITE";
const char FILE_NAME[] = "/zam.dat";
const int BUSY_TIMEOUT_MS = 10000;

bool openAt(QSqlDatabase &db, const QString &folder)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1String(FILE_NAME);
    // SQLite opens a file it may not write read-only, and every write then
    // fails quietly: a remembered account would silently not stick.
    const QFileInfo file(path);
    if (file.exists() && !file.isWritable()) {
        qDebug() << "When try open database:" << path << "is read-only";
        return false;
    }
    db.setDatabaseName(path);
    if (db.open())
        return true;
    qDebug() << "When try open database:" << db.lastError();
    return false;
}

void createUserTable()
{
    QSqlQuery query;
    if (!query.exec(QStringLiteral("select * from user")))
        query.exec(QStringLiteral("create table user(username varchar(128),password varchar(128))"));
}

void createImageTable()
{
    QSqlQuery query;
    if (!query.exec(QStringLiteral("select * from image")))
        query.exec(QStringLiteral("create table image(id integer, name text, path text, status text)"));
    // Every step of a picture finds its row by id: without an index each
    // lookup reads the whole queue of a large run.
    query.exec(QStringLiteral("create index if not exists image_id on image(id)"));
}

// What the program remembers between runs: the pictures already hashed, and
// the uploads whose registration the site has not confirmed yet.
void createMemoryTables()
{
    QSqlQuery query;
    query.exec(QStringLiteral("create table if not exists hashes(path text primary key, size integer, "
                              "modified integer, changed integer, inode integer, md5 text, width integer, "
                              "height integer, hashed integer)"));
    query.exec(QStringLiteral("create table if not exists journal(account text, domain text, md5 text, name text, "
                              "path text, time integer, primary key (account, domain, md5))"));
}

// Write-ahead logging, with commits that are not forced to disk one by one: a
// batch run writes a status for every step of every picture. The file stays an
// ordinary SQLite 3 database that another copy of the program can read while
// this one runs; a crash may lose the last status updates, never the file.
// Accounts are written durably all the same (see User).
void useWriteAheadLog()
{
    QSqlQuery query;
    // Another copy of the program may be writing (the window and a command
    // line run): wait for it rather than fail.
    query.exec(QStringLiteral("PRAGMA busy_timeout=") + QString::number(BUSY_TIMEOUT_MS));
    query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

// The log is copied back into the database file by a thread of its own, not
// by SQLite inside one of this thread's commits (see WalCheckpointer).
void copyLogBackElsewhere(const QString &databaseFile)
{
    static QPointer<WalCheckpointer> checkpointer;
    delete checkpointer;
    QSqlQuery().exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    // Ends with the application, before anything static goes.
    checkpointer = new WalCheckpointer(databaseFile, QCoreApplication::instance());
}

} // namespace

void openDatabase(const QString &baseDir)
{
    QSqlDatabase db = QSqlDatabase::contains()
        ? QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false)
        : QSqlDatabase::addDatabase(QLatin1String(DRIVER));
    db.close();

    // Only a portable copy (or a caller naming its folder) keeps the database
    // beside itself: an installed copy never writes there, not even as root.
    const bool beside = !baseDir.isEmpty() || isPortableCopy();
    const QString appDir = baseDir.isEmpty() ? QCoreApplication::applicationDirPath() : baseDir;
    if (!beside || !openAt(db, appDir + QStringLiteral("/data"))) {
        const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!userFolder.isEmpty())
            openAt(db, userFolder);
    }

    useWriteAheadLog();
    createUserTable();
    createImageTable();
    createMemoryTables();
    copyLogBackElsewhere(db.databaseName());
}
