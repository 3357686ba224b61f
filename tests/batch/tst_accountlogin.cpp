/*
 * Exercises AccountLogin against a local HTTP server whose answers each test scripts, with a fresh
 * temporary database, credential store, Api and Session built in init and torn down in cleanup. A
 * successful login stores the user name in the account table with an empty password and puts the
 * MD5 digest in the keychain, which rememberedDigest reads back through the asynchronous
 * readRememberedDigest. The tests check that storing follows the success signal, that a known name
 * is updated in place, that failures store nothing, that a remembered login takes the first stored
 * account and its digest, and that a closed database stores nothing.
 */
#include "api/api.h"
#include "api/session.h"
#include "batch/accountlogin.h"
#include "net/networksetup.h"
#include "store/accountstore.h"
#include "store/credentialstore.h"
#include "store/database.h"

#include "credentialcalls.h"

#include "testhttpserver.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestAccountLogin : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void init();
    void cleanup();

    void successfulLoginRemembersAccountAfterSignal();
    void knownAccountIsUpdatedAndDuplicatesCountAsAbsent();
    void failedLoginWritesNothing();
    void rememberedLoginUsesFirstAccount();
    void rememberedLoginReadsDigestFromKeychain();
    void rememberedDigestIsReadAgainEachTime();
    void rememberedLoginWithoutAccountSendsNothing();
    void closedDatabaseRemembersNothingQuietly();

private:
    // The digest AccountLogin reads for the account, waited for.
    std::optional<QString> rememberedDigest(const QString &username);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> database;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<Api> api;
    Session *session = nullptr;
    std::unique_ptr<AccountLogin> login;
};

namespace {

// Bound on every wait that goes through the keychain: rememberDone, a remembered digest, and a
// login that must read the digest before it is sent.
constexpr int REMEMBER_WAIT_MS = 20000;

} // namespace

std::optional<QString> TestAccountLogin::rememberedDigest(const QString &username)
{
    std::optional<QString> digest;
    // The context is the callback's receiver and lives only in this frame, while the lambda writes
    // to the local digest.
    QObject context;
    login->readRememberedDigest(username, &context, [&digest](const QString &read) { digest = read; });
    // After 20 s without an answer the result is nullopt, so a comparison with the expected digest
    // fails instead of waiting on.
    if (!QTest::qWaitFor([&digest] { return digest.has_value(); }, REMEMBER_WAIT_MS))
        return std::nullopt;
    return digest;
}

void TestAccountLogin::init()
{
    // Each test gets its own folder and database, so no account row carries over from one test to
    // the next.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dir->path()));
    server = std::make_unique<TestHttpServer>();
    writeSiteConfig(server->baseUrl());
    // Building the Api logs the domain writeSiteConfig put in place; ignoreMessage keeps that line
    // out of the output and fails the test if it is never logged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Domain: \"http://127.0.0.1:\\d+\"$")));
    api = std::make_unique<Api>(network);
    session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    api->setGate(session);
    // Keychain entries are named by this base URL, a space and the user name;
    // rememberedDigestIsReadAgainEachTime writes one under that name directly.
    credentials = std::make_unique<CredentialStore>(*database, server->baseUrl());
    login = std::make_unique<AccountLogin>(api.get(), database.get(), credentials.get());
}

void TestAccountLogin::cleanup()
{
    // Torn down in reverse: login first, since it holds the api, database and credentials it was
    // given, and the credential store before the database it was built on.
    login.reset();
    api.reset();
    server.reset();
    credentials.reset();
    database.reset();
    removeSiteConfig();
}

void TestAccountLogin::successfulLoginRemembersAccountAfterSignal()
{
    server->enqueue(ScriptedResponse::ok("code=0000&token=T"));
    // The sentinel is overwritten only if the slot runs, so an empty list afterwards shows both
    // that the slot ran and that no account was stored yet when successLogin was emitted.
    QList<User> storedDuringSignal{User{QStringLiteral("sentinel"), {}}};
    AccountStore accounts(*database);
    // The connection ends with scope, before the list it writes to.
    QObject scope;
    connect(api.get(), &Api::successLogin, &scope,
            [&storedDuringSignal, &accounts] { storedDuringSignal = accounts.all(); }); // clazy:exclude=lambda-in-connect

    QSignalSpy loggedIn(api.get(), &Api::successLogin);
    QSignalSpy remembered(login.get(), &AccountLogin::rememberDone);
    // A Chinese name and password exercise UTF-8: the digest stored is the MD5 of the password's
    // UTF-8 bytes.
    login->logIn(QStringLiteral("张三"), QStringLiteral("密码"));
    QVERIFY(loggedIn.wait());
    QVERIFY(remembered.wait(REMEMBER_WAIT_MS));

    QVERIFY(storedDuringSignal.isEmpty());
    // rememberDone carries the user name and whether the account was stored.
    QCOMPARE(remembered.first(), (QVariantList{QStringLiteral("张三"), true}));
    // The user name in the table, the digest in the keychain.
    const QList<User> users = accounts.all();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().username, QStringLiteral("张三"));
    QCOMPARE(users.first().password, QString());
    QCOMPARE(rememberedDigest(QStringLiteral("张三")), std::optional<QString>(md5Hex(QStringLiteral("密码").toUtf8())));
}

void TestAccountLogin::knownAccountIsUpdatedAndDuplicatesCountAsAbsent()
{
    AccountStore accounts(*database);
    accounts.insert(User{QStringLiteral("alice"), QStringLiteral("old")});
    accounts.insert(User{QStringLiteral("bob"), QStringLiteral("b1")});
    accounts.insert(User{QStringLiteral("bob"), QStringLiteral("b2")});
    // A handler answers every request, both logins here, with success and no token.
    server->setHandler([](const RecordedRequest &) { return ScriptedResponse::ok("code=0000"); });
    QSignalSpy remembered(login.get(), &AccountLogin::rememberDone);

    login->logInWithMd5(QStringLiteral("alice"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    QVERIFY(remembered.wait(REMEMBER_WAIT_MS));
    // The digest given is the one stored: bob's comes back as b3 at the end, though it is no MD5.
    login->logInWithMd5(QStringLiteral("bob"), QStringLiteral("b3"));
    QVERIFY(remembered.wait(REMEMBER_WAIT_MS));

    const QList<User> users = accounts.all();
    // Three rows went in; alice's is updated in place with its password cleared, while bob's two
    // rows count as absent, so bob gets a fourth row at the end.
    QCOMPARE(users.size(), 4);
    QCOMPARE(accounts.find(QStringLiteral("alice")).password, QString());
    QCOMPARE(rememberedDigest(QStringLiteral("alice")),
             std::optional<QString>(QStringLiteral("0123456789abcdef0123456789abcdef")));
    QCOMPARE(users.last().username, QStringLiteral("bob"));
    QCOMPARE(users.last().password, QString());
    QCOMPARE(rememberedDigest(QStringLiteral("bob")), std::optional<QString>(QStringLiteral("b3")));
}

void TestAccountLogin::failedLoginWritesNothing()
{
    // code=1001 leads to notExistsAccount and the dropped connection to serverError; the token T
    // in the first answer is never taken up by the session.
    server->enqueue(ScriptedResponse::ok("code=1001&token=T"));
    server->enqueue(ScriptedResponse::dropped());
    QSignalSpy notExists(api.get(), &Api::notExistsAccount);
    QSignalSpy serverError(api.get(), &Api::serverError);
    login->logIn(QStringLiteral("alice"), QStringLiteral("p"));
    QVERIFY(notExists.wait());
    login->logIn(QStringLiteral("alice"), QStringLiteral("p"));
    QVERIFY(serverError.wait());
    QVERIFY(AccountStore(*database).all().isEmpty());
    QCOMPARE(session->token(), QString());
}

void TestAccountLogin::rememberedLoginUsesFirstAccount()
{
    AccountStore accounts(*database);
    // Here the digest sits in the table's password column, and the request carries it unchanged;
    // only the first account of the table is used.
    accounts.insert(User{QStringLiteral("张三"), md5Hex("first")});
    accounts.insert(User{QStringLiteral("later"), md5Hex("second")});
    server->enqueue(ScriptedResponse::ok("code=0000&token=T"));
    QSignalSpy loggedIn(api.get(), &Api::successLogin);

    QTest::ignoreMessage(QtDebugMsg, "start auto login");
    // The user name is returned at once, before any answer; loggedIn then waits for the login
    // itself.
    QCOMPARE(login->logInWithRememberedAccount(), std::optional<QString>(QStringLiteral("张三")));
    QVERIFY(loggedIn.wait());

    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(server->requests().first().body,
             QByteArray("username=") + QStringLiteral("张三").toUtf8() + "&password=" + md5Hex("first").toUtf8());
}

void TestAccountLogin::rememberedLoginReadsDigestFromKeychain()
{
    server->setHandler([](const RecordedRequest &) { return ScriptedResponse::ok("code=0000&token=T"); });
    QSignalSpy remembered(login.get(), &AccountLogin::rememberDone);
    login->logIn(QStringLiteral("张三"), QStringLiteral("密码"));
    QVERIFY(remembered.wait(REMEMBER_WAIT_MS));

    // The next start of the program.
    AccountLogin next(api.get(), database.get(), credentials.get());
    // The first login left an empty password in the table, so the new AccountLogin has to get the
    // digest from the keychain, and the login waits on that read; hence the longer wait.
    QSignalSpy loggedIn(api.get(), &Api::successLogin);
    QTest::ignoreMessage(QtDebugMsg, "start auto login");
    QCOMPARE(next.logInWithRememberedAccount(), std::optional<QString>(QStringLiteral("张三")));
    QVERIFY(loggedIn.wait(REMEMBER_WAIT_MS));

    QCOMPARE(server->requestCount(), 2);
    QCOMPARE(server->requests().last().body, QByteArray("username=") + QStringLiteral("张三").toUtf8()
                                                 + "&password=" + md5Hex(QStringLiteral("密码").toUtf8()).toUtf8());
}

void TestAccountLogin::rememberedDigestIsReadAgainEachTime()
{
    server->setHandler([](const RecordedRequest &) { return ScriptedResponse::ok("code=0000&token=T"); });
    QSignalSpy remembered(login.get(), &AccountLogin::rememberDone);
    login->logInWithMd5(QStringLiteral("alice"), md5Hex("old"));
    QVERIFY(remembered.wait(REMEMBER_WAIT_MS));
    QCOMPARE(rememberedDigest(QStringLiteral("alice")), std::optional<QString>(md5Hex("old")));

    // Another copy of the program logs in with the new password.
    QVERIFY(setKeychainEntry(server->baseUrl() + QStringLiteral(" alice"), md5Hex("new")));

    // The second read returns the digest written behind the login's back, so no earlier read is
    // kept and reused.
    QCOMPARE(rememberedDigest(QStringLiteral("alice")), std::optional<QString>(md5Hex("new")));
}

void TestAccountLogin::rememberedLoginWithoutAccountSendsNothing()
{
    // With no account stored there is nothing to log in with: nullopt, and no request reaches the
    // server.
    QCOMPARE(login->logInWithRememberedAccount(), std::nullopt);
    QCOMPARE(server->requestCount(), 0);
}

void TestAccountLogin::closedDatabaseRemembersNothingQuietly()
{
    // A database that was refused stays closed: the login goes on, nothing
    // sticks, nothing breaks.
    Database closed;
    // The Database is never opened, and the credential store and login are built on it as they
    // would be on an open one.
    CredentialStore closedCredentials(closed, server->baseUrl());
    AccountLogin withClosed(api.get(), &closed, &closedCredentials);
    QCOMPARE(withClosed.logInWithRememberedAccount(), std::nullopt);
    server->enqueue(ScriptedResponse::ok("code=0000&token=T"));
    QSignalSpy loggedIn(api.get(), &Api::successLogin);
    QSignalSpy remembered(&withClosed, &AccountLogin::rememberDone);
    withClosed.logIn(QStringLiteral("alice"), QStringLiteral("p"));
    QVERIFY(loggedIn.wait());
    QVERIFY(remembered.wait(REMEMBER_WAIT_MS));
    // false: the login succeeded, yet nothing was stored.
    QCOMPARE(remembered.first(), (QVariantList{QStringLiteral("alice"), false}));
    QVERIFY(AccountStore(closed).all().isEmpty());
    // Nor is the digest left in the keychain, where nothing could find it.
    QCOMPARE(keychainEntry(server->baseUrl() + QStringLiteral(" alice")), QString());
}

QTEST_GUILESS_MAIN(TestAccountLogin)
#include "tst_accountlogin.moc"
