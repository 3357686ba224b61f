#include "api/api.h"
#include "base/networksetup.h"
#include "api/session.h"
#include "batch/accountlogin.h"
#include "store/accountstore.h"
#include "store/database.h"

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
    void rememberedLoginWithoutAccountSendsNothing();
    void closedDatabaseRemembersNothingQuietly();

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> database;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<Api> api;
    std::unique_ptr<AccountLogin> login;
};

void TestAccountLogin::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dir->path()));
    server = std::make_unique<TestHttpServer>();
    writeSiteConfig(server->baseUrl());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Domain: \"http://127.0.0.1:\\d+\"$")));
    api = std::make_unique<Api>(network);
    new Session(api.get(), api.get()); // holds the login\'s token
    login = std::make_unique<AccountLogin>(api.get(), database.get());
}

void TestAccountLogin::cleanup()
{
    login.reset();
    api.reset();
    server.reset();
    database.reset();
    removeSiteConfig();
}

void TestAccountLogin::successfulLoginRemembersAccountAfterSignal()
{
    server->enqueue(ScriptedResponse::ok("code=0000&token=T"));
    QList<User> storedDuringSignal{User{QStringLiteral("sentinel"), {}}};
    AccountStore accounts(*database);
    // The connection ends with scope, before the list it writes to.
    QObject scope;
    connect(api.get(), &Api::successLogin, &scope,
            [&storedDuringSignal, &accounts] { storedDuringSignal = accounts.all(); }); // clazy:exclude=lambda-in-connect

    QSignalSpy loggedIn(api.get(), &Api::successLogin);
    login->logIn(QStringLiteral("张三"), QStringLiteral("密码"));
    QVERIFY(loggedIn.wait());

    QVERIFY(storedDuringSignal.isEmpty());
    const QList<User> users = accounts.all();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().username, QStringLiteral("张三"));
    QCOMPARE(users.first().password, md5Hex(QStringLiteral("密码").toUtf8()));
}

void TestAccountLogin::knownAccountIsUpdatedAndDuplicatesCountAsAbsent()
{
    AccountStore accounts(*database);
    accounts.insert(User{QStringLiteral("alice"), QStringLiteral("old")});
    accounts.insert(User{QStringLiteral("bob"), QStringLiteral("b1")});
    accounts.insert(User{QStringLiteral("bob"), QStringLiteral("b2")});
    server->setHandler([](const RecordedRequest &) { return ScriptedResponse::ok("code=0000"); });
    QSignalSpy loggedIn(api.get(), &Api::successLogin);

    login->logInWithMd5(QStringLiteral("alice"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    QVERIFY(loggedIn.wait());
    login->logInWithMd5(QStringLiteral("bob"), QStringLiteral("b3"));
    QVERIFY(loggedIn.wait());

    const QList<User> users = accounts.all();
    QCOMPARE(users.size(), 4);
    QCOMPARE(accounts.find(QStringLiteral("alice")).password, QStringLiteral("0123456789abcdef0123456789abcdef"));
    QCOMPARE(users.last().username, QStringLiteral("bob"));
    QCOMPARE(users.last().password, QStringLiteral("b3"));
}

void TestAccountLogin::failedLoginWritesNothing()
{
    server->enqueue(ScriptedResponse::ok("code=1001&token=T"));
    server->enqueue(ScriptedResponse::dropped());
    QSignalSpy notExists(api.get(), &Api::notExistsAccount);
    QSignalSpy serverError(api.get(), &Api::serverError);
    login->logIn(QStringLiteral("alice"), QStringLiteral("p"));
    QVERIFY(notExists.wait());
    login->logIn(QStringLiteral("alice"), QStringLiteral("p"));
    QVERIFY(serverError.wait());
    QVERIFY(AccountStore(*database).all().isEmpty());
    QCOMPARE(api->currentSession()->token(), QString());
}

void TestAccountLogin::rememberedLoginUsesFirstAccount()
{
    AccountStore accounts(*database);
    accounts.insert(User{QStringLiteral("张三"), md5Hex("first")});
    accounts.insert(User{QStringLiteral("later"), md5Hex("second")});
    server->enqueue(ScriptedResponse::ok("code=0000&token=T"));
    QSignalSpy loggedIn(api.get(), &Api::successLogin);

    QTest::ignoreMessage(QtDebugMsg, "start auto login");
    QCOMPARE(login->logInWithRememberedAccount(), std::optional<QString>(QStringLiteral("张三")));
    QVERIFY(loggedIn.wait());

    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(server->requests().first().body,
             QByteArray("username=") + QStringLiteral("张三").toUtf8() + "&password=" + md5Hex("first").toUtf8());
}

void TestAccountLogin::rememberedLoginWithoutAccountSendsNothing()
{
    QCOMPARE(login->logInWithRememberedAccount(), std::nullopt);
    QCOMPARE(server->requestCount(), 0);
}

void TestAccountLogin::closedDatabaseRemembersNothingQuietly()
{
    // A database that was refused stays closed: the login goes on, nothing
    // sticks, nothing breaks.
    Database closed;
    AccountLogin withClosed(api.get(), &closed);
    QCOMPARE(withClosed.logInWithRememberedAccount(), std::nullopt);
    server->enqueue(ScriptedResponse::ok("code=0000&token=T"));
    QSignalSpy loggedIn(api.get(), &Api::successLogin);
    withClosed.logIn(QStringLiteral("alice"), QStringLiteral("p"));
    QVERIFY(loggedIn.wait());
    QVERIFY(AccountStore(closed).all().isEmpty());
}

QTEST_GUILESS_MAIN(TestAccountLogin)
#include "tst_accountlogin.moc"
