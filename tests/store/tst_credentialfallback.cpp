// The credential store where no keychain answers, run once for each way of
// not answering (tests/support/isolated.sh --keychain none, locked, stalled):
// the digests stay in zam.dat, which only its owner may read, and the member
// is told once.

#include "store/accountstore.h"
#include "store/credentialstore.h"
#include "store/database.h"

#include "credentialcalls.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace {

// The site the store keys its accounts under.
const QString SITE = QStringLiteral("http://www.zamtu.test");
// The exact text that keychainUnavailable must carry as its first argument.
const QString UNAVAILABLE_TEXT = QStringLiteral("系统钥匙串不可用，登录信息保存在本地数据库中");
// A stalled service costs this much once per store.
constexpr int SHORT_TIMEOUT_MS = 2000;
// Modes a umask of 022 gives: 0755 for the folder and 0644 for files.
constexpr mode_t LOOSE_FOLDER = 0755;
constexpr mode_t LOOSE_FILE = 0644;
// Owner-only modes the store must leave behind: 0700 for the folder and 0600 for files.
constexpr mode_t OWNER_FOLDER = 0700;
constexpr mode_t OWNER_FILE = 0600;
// Keeps the permission bits (including setuid, setgid and sticky) and drops the file-type bits, so
// an st_mode of 0100600 & 07777 gives 0600.
constexpr mode_t PERMISSION_BITS = 07777;

// Returns -1 when stat fails. That value matches no expected mode, so a missing file fails the
// comparison.
int modeOf(const QString &path)
{
    struct stat info = {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & PERMISSION_BITS);
}

// The database file plus its write-ahead log and shared-memory companions. For zam.dat these are
// zam.dat, zam.dat-wal and zam.dat-shm.
QStringList databaseFiles(const QString &file)
{
    return {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")};
}

} // namespace

// Checks where digests go when the keychain cannot be used, and that the store tightens the data
// folder's permissions. Its cases only have meaning under isolated.sh.
class TestCredentialFallback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rememberKeepsDigestsInTableAndSaysSoOnce();
    void migrateLeavesReleaseDigestsInTable();

private:
    void openDatabase();
    // As a umask of 022 leaves them: readable by everybody.
    void loosenDataFolder();
    void verifyOwnerOnly();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> database;
    std::unique_ptr<CredentialStore> store;
    std::unique_ptr<QSignalSpy> unavailable;
};

void TestCredentialFallback::initTestCase()
{
    // The script sets this variable. Any other value means the keychain condition this suite needs
    // is absent.
    const QString mode = qEnvironmentVariable("ZAMTU_TEST_KEYCHAIN");
    QVERIFY2(mode == QLatin1String("none") || mode == QLatin1String("locked") || mode == QLatin1String("stalled"),
             "run through tests/support/isolated.sh --keychain none|locked|stalled");
}

void TestCredentialFallback::init()
{
    // A fresh folder per test, so no database or permission change carries over.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestCredentialFallback::cleanup()
{
    // Torn down in reverse order of creation: the spy watches the store, and the store was built
    // on the database.
    unavailable.reset();
    store.reset();
    database.reset();
    dir.reset();
}

void TestCredentialFallback::openDatabase()
{
    database = std::make_unique<Database>();
    QVERIFY(database->open(dir->path()));
    store = std::make_unique<CredentialStore>(*database, SITE);
    // Two seconds instead of the store's default, so a stalled keychain costs little.
    store->setKeychainTimeout(SHORT_TIMEOUT_MS);
    // Counts keychainUnavailable emissions from here on. Each case expects exactly one.
    unavailable = std::make_unique<QSignalSpy>(store.get(), &CredentialStore::keychainUnavailable);
}

void TestCredentialFallback::loosenDataFolder()
{
    const QString file = database->path();
    // The folder is loosened as well as the files, so the check below covers both.
    QCOMPARE(chmod(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), LOOSE_FOLDER), 0);
    for (const QString &path : databaseFiles(file)) {
        // The database runs with its log: all three are there while it is open.
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(chmod(QFile::encodeName(path).constData(), LOOSE_FILE), 0);
    }
}

// Passes only if the store brought the loosened folder and all three files back to owner-only.
void TestCredentialFallback::verifyOwnerOnly()
{
    const QString file = database->path();
    QCOMPARE(modeOf(QFileInfo(file).absolutePath()), int(OWNER_FOLDER));
    for (const QString &path : databaseFiles(file))
        QCOMPARE(modeOf(path), int(OWNER_FILE));
}

void TestCredentialFallback::rememberKeepsDigestsInTableAndSaysSoOnce()
{
    openDatabase();
    loosenDataFolder();

    QCOMPARE(rememberAndWait(*store, QStringLiteral("alice"), md5Hex("a")), std::optional<bool>(true));
    QCOMPARE(rememberAndWait(*store, QStringLiteral("张三"), md5Hex("z")), std::optional<bool>(true));
    // alice again with a new digest: the table must update her row, not add a second one.
    QCOMPARE(rememberAndWait(*store, QStringLiteral("alice"), md5Hex("a2")), std::optional<bool>(true));

    AccountStore accounts(*database);
    // Two rows after three remember calls.
    QCOMPARE(accounts.all().size(), 2);
    QCOMPARE(accounts.find(QStringLiteral("alice")).password, md5Hex("a2"));
    QCOMPARE(accounts.find(QStringLiteral("张三")).password, md5Hex("z"));
    QCOMPARE(readDigestAndWait(*store, QStringLiteral("alice")), std::optional<QString>(md5Hex("a2")));
    QCOMPARE(readDigestAndWait(*store, QStringLiteral("张三")), std::optional<QString>(md5Hex("z")));
    // One signal across three writes and two reads: the member is told once per store.
    QCOMPARE(unavailable->count(), 1);
    QCOMPARE(unavailable->first().first().toString(), UNAVAILABLE_TEXT);
    verifyOwnerOnly();
}

void TestCredentialFallback::migrateLeavesReleaseDigestsInTable()
{
    const QString file = dir->filePath(QStringLiteral("data/zam.dat"));
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("data"))));
    // The fixture is copied, so migrating never alters it.
    QVERIFY(QFile::copy(QStringLiteral(ZAMTU_STORE_FIXTURES "/release-zam.dat"), file));
    // Owner-only before opening, as a release leaves it. loosenDataFolder then widens it.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    openDatabase();
    loosenDataFolder();
    const QList<User> release = AccountStore(*database).all();
    QCOMPARE(release.size(), 2);

    // With no keychain, the migration still reports success and leaves the digests in the rows.
    QVERIFY(migrateAndWait(*store));

    const QList<User> after = AccountStore(*database).all();
    QCOMPARE(after.size(), release.size());
    // Rows are compared by position, which relies on all() returning them in the same order both
    // times.
    for (int i = 0; i < after.size(); ++i) {
        QCOMPARE(after.at(i).username, release.at(i).username);
        QCOMPARE(after.at(i).password, release.at(i).password);
        QCOMPARE(readDigestAndWait(*store, after.at(i).username), std::optional<QString>(release.at(i).password));
    }
    QCOMPARE(unavailable->count(), 1);
    verifyOwnerOnly();
}

QTEST_GUILESS_MAIN(TestCredentialFallback)
#include "tst_credentialfallback.moc"
