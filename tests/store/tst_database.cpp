/*
 * Checks how Database opens its SQLite file, and what the store code built on it does. Each test
 * gets its own temporary folder from init and opens data/zam.dat under it, while test mode sends
 * the per-user fallback folder to a test-only place. The cases cover first start, reopening, the
 * fallback when the data folder cannot be made, migration from the release fixture, refusal of
 * newer or damaged files without touching their bytes, write-ahead logging read by a second
 * connection, and the account, image queue, hash cache, journal and transaction code on top.
 * Helpers open QSqlDatabase connections of their own to read or alter the file as another program
 * would.
 */
#include "store/database.h"
#include "store/imagequeue.h"
#include "store/accountstore.h"
#include "store/hashcache.h"
#include "store/queuetransaction.h"
#include "store/uploadjournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Each slot is a separate case. Those with a _data slot run once per row.
class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firstStartCreatesFolderFileAndTables();
    void reopeningKeepsRows();
    void unusableFolderFallsBackToUserDataLocation();
    void installedCopyNeverWritesBesideItself();
    void selectByUsernameNeedsExactlyOneRow();
    void updatePasswordTouchesOnlyThatUser();
    void imageQueueRoundTrip();
    void imageQueueMissingIdsAreHarmless();
    void imageQueueFailuresAreLogged();
    void writeAheadLogLetsAnotherCopyReadAccounts();

    void freshFileStartsAtTheSchemaVersion_data();
    void freshFileStartsAtTheSchemaVersion();
    void releaseFileMigratesKeepingItsRows_data();
    void releaseFileMigratesKeepingItsRows();
    void releaseRowsReachTheStores();
    void newerFileIsRefusedUntouched();
    void damagedFileIsRefusedUntouched_data();
    void damagedFileIsRefusedUntouched();
    void queueTransactionsOfTwoDatabasesAreEachTheirOwn();
    void hashCacheKnowsAFileByAnySpellingOfItsPath_data();
    void hashCacheKnowsAFileByAnySpellingOfItsPath();

private:
    // Sorted, so comparisons do not depend on the order the driver lists tables.
    static QStringList tables(const Database &database);
    // The current release's file (schema version 0), copied to data/zam.dat.
    QString copyReleaseFile() const;
    // Replaced in init, so each test's folder is deleted when the next test starts.
    QScopedPointer<QTemporaryDir> dir;
};

void TestDatabase::initTestCase()
{
    // Makes writableLocation point to a test folder, so the fallback cases never touch real
    // per-user data.
    QStandardPaths::setTestModeEnabled(true);
}

void TestDatabase::init()
{
    // reset deletes the previous test's folder and everything in it.
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
}

QStringList TestDatabase::tables(const Database &database)
{
    QStringList names = database.connection().tables();
    names.sort();
    return names;
}

void TestDatabase::firstStartCreatesFolderFileAndTables()
{
    Database database;
    // Given a folder, open makes data/zam.dat under it and creates the tables.
    QVERIFY(database.open(dir->path()));

    QVERIFY(QFile::exists(dir->filePath(QStringLiteral("data/zam.dat"))));
    QCOMPARE(database.path(), dir->filePath(QStringLiteral("data/zam.dat")));
    // Six tables, sorted to match tables().
    QCOMPARE(tables(database), (QStringList{QStringLiteral("hashes"), QStringLiteral("history"), QStringLiteral("image"),
                          QStringLiteral("journal"), QStringLiteral("registered"), QStringLiteral("user")}));
    QVERIFY(AccountStore(database).all().isEmpty());
}

void TestDatabase::reopeningKeepsRows()
{
    Database database;
    QVERIFY(database.open(dir->path()));
    // insert returns 1 when the row is written.
    QCOMPARE(AccountStore(database).insert(User{QStringLiteral("张三"), QStringLiteral("0123456789abcdef0123456789abcdef")}), 1);

    // Opening the same object again reaches the same file, and rows written before survive.
    QVERIFY(database.open(dir->path()));
    const QList<User> users = AccountStore(database).all();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().username, QStringLiteral("张三"));
    QCOMPARE(users.first().password, QStringLiteral("0123456789abcdef0123456789abcdef"));
}

void TestDatabase::unusableFolderFallsBackToUserDataLocation()
{
    // The suite's own per-user folder (test mode), as an earlier build may have left it.
    QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively());
    Database database;
    // A plain file where the data folder should be: the folder cannot be made
    // (this holds even for root, unlike a read-only folder).
    QFile blocker(dir->filePath(QStringLiteral("data")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The failed first attempt must log this debug line; the test fails if it is not logged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^When try open database: QSqlError")));
    // open still reports success, having moved to the fallback file.
    QVERIFY(database.open(dir->path()));

    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/zam.dat");
    QCOMPARE(database.path(), fallback);
    QVERIFY(database.isOpen());
    QVERIFY(tables(database).contains(QStringLiteral("user")));
    // Rows can be written to and cleared from the fallback file.
    QVERIFY(insertImage(database, 1, QStringLiteral("图.jpg"), QStringLiteral("/x/图.jpg")));
    QVERIFY(clearImages(database));
}

void TestDatabase::installedCopyNeverWritesBesideItself()
{
    QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively());
    Database database;
    // The test binary's own folder plays the part of an installed program's folder.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString besideData = programFolder.filePath(QStringLiteral("data"));
    QDir(besideData).removeRecursively();
    // config.ini is removed too, so neither a data folder nor config.ini sits beside the program.
    QFile::remove(programFolder.filePath(QStringLiteral("config.ini")));

    // No folder is given, so open chooses the location itself.
    QVERIFY(database.open());
    const QString userFile = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/zam.dat");
    QCOMPARE(database.path(), userFile);
    // No data folder was created beside the program.
    QVERIFY(!QFileInfo::exists(besideData));

    // A portable copy: its data folder is there already.
    QVERIFY(QDir().mkpath(besideData));
    QVERIFY(database.open());
    // Once the folder exists beside the program, open uses it.
    QCOMPARE(database.path(), besideData + QStringLiteral("/zam.dat"));
    // Closes the connection to the file before its folder is deleted.
    database.connection().close();
    QDir(besideData).removeRecursively();
}

void TestDatabase::selectByUsernameNeedsExactlyOneRow()
{
    Database database;
    QVERIFY(database.open(dir->path()));
    // With no row, find gives a User with empty fields.
    QVERIFY(AccountStore(database).find(QStringLiteral("alice")).username.isEmpty());

    AccountStore(database).insert(User{QStringLiteral("alice"), QStringLiteral("a1")});
    QCOMPARE(AccountStore(database).find(QStringLiteral("alice")).password, QStringLiteral("a1"));
    // The lookup is case-sensitive: "Alice" does not match "alice".
    QVERIFY(AccountStore(database).find(QStringLiteral("Alice")).username.isEmpty());

    // insert does not reject a duplicate name, so alice now has two rows.
    AccountStore(database).insert(User{QStringLiteral("alice"), QStringLiteral("a2")});
    const User twice = AccountStore(database).find(QStringLiteral("alice"));
    // With two rows, find gives an empty User rather than either row.
    QVERIFY(twice.username.isEmpty());
    QVERIFY(twice.password.isEmpty());
}

void TestDatabase::updatePasswordTouchesOnlyThatUser()
{
    Database database;
    QVERIFY(database.open(dir->path()));
    AccountStore(database).insert(User{QStringLiteral("alice"), QStringLiteral("a1")});
    AccountStore(database).insert(User{QStringLiteral("bob"), QStringLiteral("b1")});

    QCOMPARE(AccountStore(database).updatePassword(User{QStringLiteral("alice"), QStringLiteral("a2")}), 1);
    // Returns 1 even though nobody has no row, so the value reports that the statement ran, not
    // how many rows changed.
    QCOMPARE(AccountStore(database).updatePassword(User{QStringLiteral("nobody"), QStringLiteral("x")}), 1);

    const QList<User> users = AccountStore(database).all();
    QCOMPARE(users.size(), 2);
    // Rows come back in insertion order.
    QCOMPARE(users.at(0).username, QStringLiteral("alice"));
    QCOMPARE(users.at(0).password, QStringLiteral("a2"));
    QCOMPARE(users.at(1).password, QStringLiteral("b1"));
}

void TestDatabase::imageQueueRoundTrip()
{
    Database database;
    QVERIFY(database.open(dir->path()));
    QVERIFY(insertImage(database, 1, QStringLiteral("一.jpg"), QStringLiteral("/p/一.jpg")));
    QVERIFY(insertImage(database, 2, QStringLiteral("二.png"), QStringLiteral("/p/二.png")));

    ImageRecord record = findImageById(database, 2);
    QCOMPARE(record.id, 2);
    QCOMPARE(record.name, QStringLiteral("二.png"));
    QCOMPARE(record.path, QStringLiteral("/p/二.png"));
    // New records start with this status text.
    QCOMPARE(record.status, QStringLiteral("准备上传"));

    QVERIFY(updateImageStatus(database, 2, ImageStatus::Uploaded));
    QCOMPARE(findImageById(database, 2).status, QStringLiteral("上传成功"));
    // Record 1 is left alone by the update of record 2.
    QCOMPARE(findImageById(database, 1).status, statusText(ImageStatus::Ready));

    QVERIFY(clearImages(database));
    // After clearing, a lookup gives an empty path.
    QVERIFY(findImageById(database, 1).path.isEmpty());
}

void TestDatabase::imageQueueMissingIdsAreHarmless()
{
    Database database;
    QVERIFY(database.open(dir->path()));
    // An update that matches no row still reports success.
    QVERIFY(updateImageStatus(database, 7, ImageStatus::Exists));
    const ImageRecord missing = findImageById(database, 7);
    QVERIFY(missing.name.isEmpty());
    QVERIFY(missing.path.isEmpty());
    QVERIFY(missing.status.isEmpty());
}

void TestDatabase::imageQueueFailuresAreLogged()
{
    Database database;
    QVERIFY(database.open(dir->path()));
    // Dropping the table makes every image call below fail.
    QSqlQuery(database.connection()).exec(QStringLiteral("drop table image"));

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^When append image: QSqlError")));
    // Each failing call reports failure and logs a line with its prefix. ignoreMessage expects
    // that line and keeps it out of the output.
    QVERIFY(!clearImages(database));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^When append image: QSqlError")));
    QVERIFY(!insertImage(database, 1, QStringLiteral("a"), QStringLiteral("b")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^When update design record by id: QSqlError")));
    QVERIFY(!updateImageStatus(database, 1, ImageStatus::Exists));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^When find image record by isUpload: QSqlError")));
    // A failed lookup gives an empty record.
    QVERIFY(findImageById(database, 1).path.isEmpty());

    // The next start recreates the missing table.
    QVERIFY(database.open(dir->path()));
    QVERIFY(insertImage(database, 1, QStringLiteral("a"), QStringLiteral("b")));
}

void TestDatabase::writeAheadLogLetsAnotherCopyReadAccounts()
{
    Database database;
    QVERIFY(database.open(dir->path()));
    QSqlQuery pragma(database.connection());
    // The file is in write-ahead log mode, which lets a second connection read while this one
    // keeps it open.
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA journal_mode")) && pragma.next());
    QCOMPARE(pragma.value(0).toString(), QStringLiteral("wal"));
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA synchronous")) && pragma.next());
    QCOMPARE(pragma.value(0).toInt(), 1); // NORMAL: commits are not forced to disk one by one
    QCOMPARE(AccountStore(database).insert(User{QStringLiteral("张三"), QStringLiteral("0123456789abcdef0123456789abcdef")}), 1);
    // Writing an account leaves the connection as it was.
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA synchronous")) && pragma.next());
    QCOMPARE(pragma.value(0).toInt(), 1);
    // An image row is written through the first connection before the second one opens.
    QVERIFY(insertImage(database, 1, QStringLiteral("一.png"), QStringLiteral("/p/一.png")));

    // A second copy of the program opens the same file while this one has it
    // open, and reads the remembered account and the queue.
    {
        // A named connection of its own, separate from the one Database uses.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("second copy"));
        other.setDatabaseName(dir->filePath(QStringLiteral("data/zam.dat")));
        QVERIFY(other.open());
        QSqlQuery users(other);
        QVERIFY(users.exec(QStringLiteral("select username, password from user")));
        QVERIFY(users.next());
        QCOMPARE(users.value(0).toString(), QStringLiteral("张三"));
        QVERIFY(!users.next());
        QSqlQuery queue(other);
        QVERIFY(queue.exec(QStringLiteral("select count(*) from image")) && queue.next());
        QCOMPARE(queue.value(0).toInt(), 1);
        // Closed inside the block, so removeDatabase below runs only after other and its queries
        // are destroyed, as Qt requires.
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("second copy"));
}

QString TestDatabase::copyReleaseFile() const
{
    const QString file = dir->filePath(QStringLiteral("data/zam.dat"));
    // Any failed step gives an empty path, which callers check.
    if (!QDir().mkpath(dir->filePath(QStringLiteral("data")))
        || !QFile::copy(QStringLiteral(ZAMTU_STORE_FIXTURES "/release-zam.dat"), file)
        || !QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner))
        return QString();
    return file;
}

namespace {

// Runs statements on a file through a connection of its own, as another
// program would.
bool execOn(const QString &file, const QStringList &statements)
{
    bool done = true;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other program"));
        other.setDatabaseName(file);
        // open's result starts the chain.
        done = other.open();
        for (const QString &statement : statements)
            done = done && QSqlQuery(other).exec(statement);
        other.close();
    }
    // Called after the block, so no QSqlDatabase or QSqlQuery for this name is still alive.
    QSqlDatabase::removeDatabase(QStringLiteral("other program"));
    return done;
}

int userVersion(const Database &database)
{
    QSqlQuery query(database.connection());
    return query.exec(QStringLiteral("PRAGMA user_version")) && query.next() ? query.value(0).toInt() : -1;
}

int rowCount(const Database &database, const QString &table)
{
    QSqlQuery query(database.connection());
    // The table name is pasted into the statement, and only fixed names are passed here. -1 on
    // failure.
    return query.exec(QStringLiteral("select count(*) from ") + table) && query.next() ? query.value(0).toInt() : -1;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString problemText(const QString &file, const QString &why)
{
    // The expected problem text: a fixed prefix, the file path, then the reason in full-width
    // parentheses.
    return QStringLiteral("本地数据库无法使用：") + file + QStringLiteral("（") + why + QStringLiteral("）");
}

// Sorted alphabetically, as tables() returns them.
const QStringList ALL_TABLES{QStringLiteral("hashes"), QStringLiteral("history"), QStringLiteral("image"),
                             QStringLiteral("journal"), QStringLiteral("registered"), QStringLiteral("user")};

} // namespace

void TestDatabase::freshFileStartsAtTheSchemaVersion_data()
{
    QTest::addColumn<bool>("emptyFile");
    QTest::newRow("no file") << false;
    QTest::newRow("empty file") << true;
}

void TestDatabase::freshFileStartsAtTheSchemaVersion()
{
    QFETCH(bool, emptyFile);
    const QString file = dir->filePath(QStringLiteral("data/zam.dat"));
    // A zero-byte file must be treated as fresh, just like a missing one.
    if (emptyFile) {
        QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("data"))));
        QFile empty(file);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }

    Database database;
    QVERIFY(database.open(dir->path()));
    // A fresh file reports no problem.
    QVERIFY(database.problem().isEmpty());
    QCOMPARE(database.path(), file);
    // A new file is stamped with the current schema version straight away.
    QCOMPARE(userVersion(database), Database::SCHEMA_VERSION);
    QCOMPARE(tables(database), ALL_TABLES);
}

void TestDatabase::releaseFileMigratesKeepingItsRows_data()
{
    QTest::addColumn<QStringList>("missing");
    // Nothing dropped: the fixture as it is.
    QTest::newRow("all four tables") << QStringList();
    QTest::newRow("a release before the hash cache and the journal")
        << QStringList{QStringLiteral("hashes"), QStringLiteral("journal")};
    // Even the account table can be missing; it is recreated.
    QTest::newRow("no account table") << QStringList{QStringLiteral("user")};
}

void TestDatabase::releaseFileMigratesKeepingItsRows()
{
    QFETCH(QStringList, missing);
    const QString file = copyReleaseFile();
    QVERIFY(!file.isEmpty());
    QStringList drops;
    // The drops run through a separate connection before Database opens the file. With nothing
    // missing the list is empty, and execOn just opens and closes the file.
    for (const QString &table : std::as_const(missing))
        drops << QStringLiteral("drop table ") + table;
    QVERIFY(execOn(file, drops));

    Database database;
    QVERIFY(database.open(dir->path()));
    QVERIFY(database.problem().isEmpty());
    QCOMPARE(userVersion(database), Database::SCHEMA_VERSION);
    QCOMPARE(tables(database), ALL_TABLES);
    // The fixture's row count for each table.
    const QHash<QString, int> releaseRows{{QStringLiteral("user"), 2}, {QStringLiteral("image"), 3},
                                          {QStringLiteral("hashes"), 2}, {QStringLiteral("journal"), 1},
                                          {QStringLiteral("registered"), 0}, {QStringLiteral("history"), 0}};
    for (const QString &table : ALL_TABLES)
        QCOMPARE(rowCount(database, table), missing.contains(table) ? 0 : releaseRows.value(table));

    // Migrated once: the next start finds it current and changes nothing.
    QVERIFY(database.open(dir->path()));
    QCOMPARE(userVersion(database), Database::SCHEMA_VERSION);
    QCOMPARE(rowCount(database, QStringLiteral("image")), releaseRows.value(QStringLiteral("image")));
}

void TestDatabase::releaseRowsReachTheStores()
{
    QVERIFY(!copyReleaseFile().isEmpty());
    Database database;
    QVERIFY(database.open(dir->path()));

    const QList<User> users = AccountStore(database).all();
    QCOMPARE(users.size(), 2);
    // The fixture's first account, with its digest still in the password column.
    QCOMPARE(users.first().username, QStringLiteral("张三"));
    QCOMPARE(users.first().password, QStringLiteral("0123456789abcdef0123456789abcdef"));

    const ImageRecord record = findImageById(database, 2);
    QCOMPARE(record.name, QStringLiteral("宫保鸡丁.jpg"));
    QCOMPARE(record.path, QStringLiteral("/home/member/素材/宫保鸡丁.jpg"));
    QCOMPARE(record.status, statusText(ImageStatus::Ready));
    // Record 2 is still Ready, so at least one image is unfinished.
    QVERIFY(countUnfinishedImages(database) >= 1);

    HashCache cache(database);
    cache.load(QStringLiteral("/home/member/素材"));
    // The lookup with this stamp must hit the fixture's cached row for the file.
    const FileStamp stamp{654321, 1700000200000000000, 1700000200000000000, 4343};
    const std::optional<KnownPicture> known = cache.lookup(QStringLiteral("/home/member/素材/宫保鸡丁.jpg"), stamp);
    QVERIFY(known);
    QCOMPARE(known->md5, QStringLiteral("e4d909c290d0fb1ca068ffaddf22cbd0"));
    QCOMPARE(known->width, 2400);

    // The journal for this account on this site.
    const UploadJournal journal(database, QStringLiteral("张三"), QStringLiteral("http://www.zamtu.test"));
    QVERIFY(journal.contains(QStringLiteral("e4d909c290d0fb1ca068ffaddf22cbd0")));
    // The journal lists the single path the fixture holds.
    QCOMPARE(journal.paths(), QStringList{QStringLiteral("/home/member/素材/宫保鸡丁.jpg")});
}

void TestDatabase::newerFileIsRefusedUntouched()
{
    const QString file = copyReleaseFile();
    QVERIFY(!file.isEmpty());
    // One version past what this build knows.
    QVERIFY(execOn(file, {QStringLiteral("PRAGMA user_version=") + QString::number(Database::SCHEMA_VERSION + 1)}));
    // A snapshot, used later to prove nothing was written.
    const QByteArray before = fileBytes(file);
    QVERIFY(!before.isEmpty());

    Database database;
    QVERIFY(!database.open(dir->path()));
    QVERIFY(!database.isOpen());
    // The path is still set, so the problem text can name the file.
    QCOMPARE(database.path(), file);
    QCOMPARE(database.problem(), problemText(file, QStringLiteral("由较新版本的程序创建，请使用新版本")));

    // Everything on it fails quietly, and nothing reaches the file.
    QVERIFY(AccountStore(database).all().isEmpty());
    // remember's result is not checked here; the byte comparison below catches any write.
    AccountStore(database).remember(User{QStringLiteral("alice"), QStringLiteral("a1")});
    QVERIFY(!insertImage(database, 1, QStringLiteral("一.png"), QStringLiteral("/p/一.png")));
    QCOMPARE(countUnfinishedImages(database), 0);
    // Byte for byte unchanged, through the refused open and every call after it.
    QCOMPARE(fileBytes(file), before);
}

void TestDatabase::damagedFileIsRefusedUntouched_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray release = fileBytes(QStringLiteral(ZAMTU_STORE_FIXTURES "/release-zam.dat"));
    // The fixture must be larger than 4096 bytes, so its first half is a sizeable truncated
    // database.
    QVERIFY(release.size() > 4096);
    QTest::newRow("first half of the release file") << release.left(release.size() / 2);
    // Only the first 100 bytes.
    QTest::newRow("its header alone") << release.left(100);
    QTest::newRow("text") << QStringLiteral("这不是数据库，只是几个字。\n").toUtf8();
    QByteArray noise(4096, '\0');
    // A fixed seed, so this row holds the same bytes on every run.
    QRandomGenerator generator(20260101);
    for (char &byte : noise)
        byte = char(generator.bounded(256));
    QTest::newRow("random bytes") << noise;
}

void TestDatabase::damagedFileIsRefusedUntouched()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("data"))));
    const QString file = dir->filePath(QStringLiteral("data/zam.dat"));
    {
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        QCOMPARE(damaged.write(bytes), bytes.size());
    }

    Database database;
    QVERIFY(!database.open(dir->path()));
    QVERIFY(!database.isOpen());
    QCOMPARE(database.problem(), problemText(file, QStringLiteral("文件已损坏或不是数据库")));
    QVERIFY(AccountStore(database).all().isEmpty());
    QVERIFY(!clearImages(database));
    // The damaged bytes are left exactly as written.
    QCOMPARE(fileBytes(file), bytes);
}

void TestDatabase::queueTransactionsOfTwoDatabasesAreEachTheirOwn()
{
    Database first;
    QVERIFY(first.open(dir->path()));
    QTemporaryDir otherDir;
    QVERIFY(otherDir.isValid());
    Database second;
    QVERIFY(second.open(otherDir.path()));

    {
        // One transaction on first and one on second, plus a nested one on second. Each is bound
        // to its own database.
        const QueueTransaction onFirst(first);
        const QueueTransaction onSecond(second);
        const QueueTransaction nested(second);
        // The insert goes into second's open transaction.
        QVERIFY(insertImage(second, 1, QStringLiteral("一.png"), QStringLiteral("/p/一.png")));
        // Uncommitted: another connection does not see it yet.
        Database reader;
        QVERIFY(reader.open(otherDir.path()));
        // A separate connection to second's file does not yet see the row.
        QCOMPARE(rowCount(reader, QStringLiteral("image")), 0);
    }
    // All three transactions ended with the block, and now a new reader sees the row, so it was
    // committed.
    Database reader;
    QVERIFY(reader.open(otherDir.path()));
    QCOMPARE(rowCount(reader, QStringLiteral("image")), 1);
}

void TestDatabase::hashCacheKnowsAFileByAnySpellingOfItsPath_data()
{
    // Paths relative to the working folder, or absolute under it (%1).
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("looked");

    // Stored relative, loaded by its folder, then looked up by absolute path.
    QTest::newRow("relative, then absolute")
        << QStringLiteral("素材/宫保鸡丁.jpg") << QStringLiteral("素材") << QStringLiteral("%1/素材/宫保鸡丁.jpg");
    QTest::newRow("absolute, then relative")
        << QStringLiteral("%1/素材/宫保鸡丁.jpg") << QStringLiteral("%1/素材/") << QStringLiteral("素材/宫保鸡丁.jpg");
    // ".", ".." and doubled slashes must all resolve to the same file.
    QTest::newRow("dots and doubled slashes")
        << QStringLiteral("%1/素材/旧/../宫保鸡丁.jpg") << QStringLiteral("./素材") << QStringLiteral("%1//素材/./宫保鸡丁.jpg");
}

void TestDatabase::hashCacheKnowsAFileByAnySpellingOfItsPath()
{
    QFETCH(QString, stored);
    QFETCH(QString, loaded);
    QFETCH(QString, looked);
    Database database;
    QVERIFY(database.open(dir->path()));
    const QString working = QDir::currentPath();
    // Relative paths in the rows resolve against the test folder.
    QVERIFY(QDir::setCurrent(dir->path()));
    // Restores the previous working folder even when a check returns early.
    const auto back = qScopeGuard([&working] { QDir::setCurrent(working); });
    // Read back after the change, so %1 holds the folder as the system reports it. That can differ
    // in spelling from dir->path() when the path contains a symbolic link.
    const QString root = QDir::currentPath();
    const FileStamp stamp{654321, 1700000200000000000, 1700000200000000000, 4343};
    // The hash is recorded ten trust margins after the file's modification time.
    const qint64 hashedAtNs = stamp.modifiedNs + 10 * HASH_TRUST_MARGIN_NS;

    // A separate cache object writes the row, so the second cache has to find it through load.
    HashCache(database).store(stored.arg(root), stamp, {QStringLiteral("e4d909c290d0fb1ca068ffaddf22cbd0"), 0, 0},
                              hashedAtNs);
    HashCache cache(database);
    // The folder is loaded under yet another spelling.
    cache.load(loaded.arg(root));
    const std::optional<KnownPicture> known = cache.lookup(looked.arg(root), stamp);
    QVERIFY(known);
    QCOMPARE(known->md5, QStringLiteral("e4d909c290d0fb1ca068ffaddf22cbd0"));
    // Met under its other spelling: not pruned as gone.
    QCOMPARE(cache.prune(), 0);
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
