// The credential store against a real Secret Service: gnome-keyring on a
// session bus of the test's own (tests/support/isolated.sh --keychain keyring).

#include "store/accountstore.h"
#include "store/credentialstore.h"
#include "store/database.h"

#include "credentialcalls.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The site the store is built with; keyOf joins it into keychain keys.
const QString SITE = QStringLiteral("http://www.zamtu.test");

QString keyOf(const QString &username)
{
    return SITE + QLatin1Char(' ') + username;
}

} // namespace

// Runs the credential store against a live keyring and checks that digests live there rather than
// in the database files.
class TestCredentialStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rememberPutsDigestInKeychainAndNotInFile_data();
    void rememberPutsDigestInKeychainAndNotInFile();
    void readDigestSeesAnotherProcessLogin();
    void readDigestTakesTableRowWhenKeychainHasNone();
    void migrateMovesReleaseDigestsIntoKeychain();

private:
    void openDatabase();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> database;
    std::unique_ptr<CredentialStore> store;
    std::unique_ptr<QSignalSpy> unavailable;
};

void TestCredentialStore::initTestCase()
{
    // Run by hand it would write to the member's own keyring.
    QVERIFY2(qEnvironmentVariable("ZAMTU_TEST_KEYCHAIN") == QLatin1String("keyring"),
             "run through tests/support/isolated.sh --keychain keyring");
}

void TestCredentialStore::init()
{
    // A fresh folder per test; openDatabase then creates the file inside it.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestCredentialStore::openDatabase()
{
    database = std::make_unique<Database>();
    QVERIFY(database->open(dir->path()));
    store = std::make_unique<CredentialStore>(*database, SITE);
    // No keychain timeout is set here, so the store's default applies.
    unavailable = std::make_unique<QSignalSpy>(store.get(), &CredentialStore::keychainUnavailable);
}

// Reverse order of creation: the spy, the store, the database, then the folder.
void TestCredentialStore::cleanup()
{
    unavailable.reset();
    store.reset();
    database.reset();
    dir.reset();
}

// A Latin name, a Chinese name and one with a space inside, each of which becomes part of a
// keychain key.
void TestCredentialStore::rememberPutsDigestInKeychainAndNotInFile_data()
{
    QTest::addColumn<QString>("username");
    QTest::newRow("latin") << QStringLiteral("alice");
    QTest::newRow("chinese") << QStringLiteral("张三");
    QTest::newRow("blank inside") << QStringLiteral("li si");
}

void TestCredentialStore::rememberPutsDigestInKeychainAndNotInFile()
{
    QFETCH(QString, username);
    openDatabase();
    // The digest comes from the username plus "-first", so each row has its own digest.
    const QString digest = md5Hex(username.toUtf8() + "-first");

    QCOMPARE(rememberAndWait(*store, username, digest), std::optional<bool>(true));

    // Read straight from the keyring, not through the store.
    QCOMPARE(keychainEntry(keyOf(username)), digest);
    const QList<User> users = AccountStore(*database).all();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().username, username);
    // The row keeps the name, but its password column is empty.
    QCOMPARE(users.first().password, QString());
    // The digest's text must be found in none of the database's files.
    QVERIFY(!databaseFilesHold(database->path(), digest.toLatin1()));
    QCOMPARE(readDigestAndWait(*store, username), std::optional<QString>(digest));

    // A new password for the same account replaces the digest, and no row is added.
    const QString changed = md5Hex(username.toUtf8() + "-second");
    QCOMPARE(rememberAndWait(*store, username, changed), std::optional<bool>(true));
    QCOMPARE(readDigestAndWait(*store, username), std::optional<QString>(changed));
    QCOMPARE(AccountStore(*database).all().size(), 1);
    QVERIFY(!databaseFilesHold(database->path(), changed.toLatin1()));
    // A keyring that answers never raises keychainUnavailable.
    QCOMPARE(unavailable->count(), 0);
}

void TestCredentialStore::readDigestSeesAnotherProcessLogin()
{
    openDatabase();
    const QString username = QStringLiteral("carol");
    QCOMPARE(rememberAndWait(*store, username, md5Hex("before")), std::optional<bool>(true));
    QCOMPARE(readDigestAndWait(*store, username), std::optional<QString>(md5Hex("before")));

    // Another copy of the program logs in with a new password meanwhile.
    QVERIFY(setKeychainEntry(keyOf(username), md5Hex("after")));

    // Passes only if readDigest asks the keychain again instead of returning what it read before.
    QCOMPARE(readDigestAndWait(*store, username), std::optional<QString>(md5Hex("after")));
}

void TestCredentialStore::readDigestTakesTableRowWhenKeychainHasNone()
{
    // Remembered while no keychain answered: the digest is in the row.
    openDatabase();
    // A row with the digest in its password column and no keychain entry for it.
    AccountStore(*database).insert(User{QStringLiteral("bob"), md5Hex("bob")});

    // With no keychain entry, the row's digest is returned.
    QCOMPARE(readDigestAndWait(*store, QStringLiteral("bob")), std::optional<QString>(md5Hex("bob")));
    // An unknown account gives an empty string, not an absent value.
    QCOMPARE(readDigestAndWait(*store, QStringLiteral("nobody")), std::optional<QString>(QString()));
    // A keyring that answers "no entry" does not count as unavailable.
    QCOMPARE(unavailable->count(), 0);
}

void TestCredentialStore::migrateMovesReleaseDigestsIntoKeychain()
{
    // The current release's zam.dat, with two accounts and their digests.
    const QString file = dir->filePath(QStringLiteral("data/zam.dat"));
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("data"))));
    QVERIFY(QFile::copy(QStringLiteral(ZAMTU_STORE_FIXTURES "/release-zam.dat"), file));
    // Owner-only, so the store finds the file as a release leaves it.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    openDatabase();
    const QList<User> release = AccountStore(*database).all();
    QCOMPARE(release.size(), 2);
    // Each fixture digest is 32 characters, the length of an MD5 hex digest.
    for (const User &user : release)
        QCOMPARE(user.password.size(), 32);

    QVERIFY(migrateAndWait(*store));

    for (const User &user : release) {
        // Each digest now sits in the keyring under its account's key.
        QCOMPARE(keychainEntry(keyOf(user.username)), user.password);
        QCOMPARE(readDigestAndWait(*store, user.username), std::optional<QString>(user.password));
    }
    const QList<User> migrated = AccountStore(*database).all();
    QCOMPARE(migrated.size(), 2);
    for (const User &user : migrated)
        QCOMPARE(user.password, QString());
    // Not even in the pages the old rows were in, nor in the log's earlier frames.
    for (const User &user : release)
        QVERIFY(!databaseFilesHold(file, user.password.toLatin1()));
    // The keyring answered throughout, so the signal never fired.
    QCOMPARE(unavailable->count(), 0);
}

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
