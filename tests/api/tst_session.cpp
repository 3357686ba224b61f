// The session: a token the site no longer takes is renewed once, requests
// that were refused meanwhile are sent once more, and a renewal the site
// refuses leaves the requests waiting for a login, with no loop of logins.

#include "api/api.h"
#include "api/session.h"
#include "net/networksetup.h"
#include "net/transferlimits.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString USER = QStringLiteral("alice");
const QString DIGEST = QStringLiteral("5ebe2294ecd0e0f08eab7690d2a6ee69");
const QString NEW_DIGEST = QStringLiteral("0123456789abcdef0123456789abcdef");
const QByteArray NUMBER_ANSWER = "code=0000&uri=/sheet.xlsx&time=1";
// How often a lapsed session looks at the remembered credential here: the
// looks pace the checks that nothing more is sent.
const int CHECK_MS = 50;

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void init();
    void cleanup();

    void lapsedTokenIsRenewedOnceForEveryWaitingRequest();
    void refusedRenewalLapsesOnceAndRequestsWaitForALogin_data();
    void refusedRenewalLapsesOnceAndRequestsWaitForALogin();
    void lapsedSessionLogsInAgainOnlyWhenAskedOrTheCredentialChanges();

private:
    void logIn();
    void ask(int count);
    // Until the session has looked at the remembered credential n more times.
    void waitForLooks(int n);
    int numberQueries() const;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<Api> api;
    Session *session = nullptr;
    // The site: login n gives token "t<n>"; tokens of logins from firstGood
    // on are taken; the logins answer loginCode.
    int logins = 0;
    int firstGood = 1;
    QByteArray loginCode = "0000";
    QString remembered; // what the credential reader finds
    int reads = 0;
    QList<QByteArray> queryTokens;
    int answered = 0;
    int succeeded = 0;
};

void TestSession::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    logins = 0;
    firstGood = 1;
    loginCode = "0000";
    remembered = DIGEST;
    reads = 0;
    queryTokens.clear();
    answered = 0;
    succeeded = 0;
    server = std::make_unique<TestHttpServer>();
    server->setHandler([this](const RecordedRequest &request) {
        if (request.target.contains("f=login")) {
            ++logins;
            if (loginCode != "0000")
                return ScriptedResponse::ok("code=" + loginCode);
            return ScriptedResponse::ok("code=0000&token=t" + QByteArray::number(logins));
        }
        const QByteArray token = request.header("Api-Token");
        queryTokens.append(token);
        const bool good = token.startsWith('t') && token.mid(1).toInt() >= firstGood;
        return ScriptedResponse::ok(good ? NUMBER_ANSWER : QByteArray("code=8002"));
    });
    writeSiteConfig(server->baseUrl());
    api = std::make_unique<Api>(network);
    session = new Session(api.get(), api.get());
    api->setGate(session);
    session->setCredentialReader(
        [this](const QString &username, const QObject *context, std::function<void(const QString &)> done) {
            ++reads;
            const QString digest = username == USER ? remembered : QString();
            QTimer::singleShot(0, context, [done = std::move(done), digest] { done(digest); });
        });
}

void TestSession::cleanup()
{
    api.reset();
    server.reset();
    dir.reset();
}

void TestSession::logIn()
{
    QSignalSpy loggedIn(api.get(), &Api::successLogin);
    api->loginWithMd5(USER, remembered);
    QVERIFY(loggedIn.wait());
}

void TestSession::ask(int count)
{
    for (int i = 0; i < count; ++i) {
        api->download(QString::number(100 + i), this, [this](const NumberResult &result) {
            ++answered;
            if (result.outcome.succeeded())
                ++succeeded;
        });
    }
}

void TestSession::waitForLooks(int n)
{
    const int from = reads;
    QTRY_VERIFY(reads >= from + n);
}

int TestSession::numberQueries() const
{
    return int(queryTokens.size());
}

void TestSession::lapsedTokenIsRenewedOnceForEveryWaitingRequest()
{
    logIn();
    QCOMPARE(session->token(), QStringLiteral("t1"));
    // The first login's token has lapsed by the time the queries arrive.
    firstGood = 2;
    QSignalSpy renewed(session, &Session::renewed);
    QSignalSpy lapsed(session, &Session::lapsed);
    QSignalSpy tokenErrors(api.get(), &Api::tokenError);
    const int count = 10;
    ask(count);

    QTRY_COMPARE(answered, count);
    QCOMPARE(succeeded, count);
    // One renewal with the credential read anew. The queries on the wire
    // were refused and sent once more with the new token; those still
    // waiting for their turn were held and went out with it alone.
    QCOMPARE(logins, 2);
    QCOMPARE(reads, 1);
    QCOMPARE(queryTokens.count("t1"), qMin(count, MAX_TRANSFERS_PER_HOST));
    QCOMPARE(queryTokens.count("t2"), count);
    QCOMPARE(numberQueries(), count + qMin(count, MAX_TRANSFERS_PER_HOST));
    QCOMPARE(renewed.count(), 1);
    QCOMPARE(lapsed.count(), 0);
    QCOMPARE(tokenErrors.count(), 0);
    QCOMPARE(session->state(), Session::State::SignedIn);
    QCOMPARE(session->account(), USER);
    QCOMPARE(session->token(), QStringLiteral("t2"));

    // The renewed token lapses in turn: it was taken, so it is renewed too.
    firstGood = 3;
    ask(1);
    QTRY_COMPARE(answered, count + 1);
    QCOMPARE(succeeded, count + 1);
    QCOMPARE(logins, 3);
    QCOMPARE(renewed.count(), 2);
}

void TestSession::refusedRenewalLapsesOnceAndRequestsWaitForALogin_data()
{
    QTest::addColumn<QByteArray>("renewalCode");
    QTest::addColumn<bool>("credential");
    QTest::addColumn<int>("loginsBeforeLapse");
    // Every query once, and once more with a renewed token that was taken.
    QTest::addColumn<int>("queriesBeforeLapse");

    QTest::newRow("no such account") << QByteArray("1001") << true << 2 << 4;
    QTest::newRow("wrong password") << QByteArray("1002") << true << 2 << 4;
    // The renewal is taken, its token refused at once: not renewed again.
    QTest::newRow("token refused again") << QByteArray("0000") << true << 2 << 8;
    QTest::newRow("no remembered credential") << QByteArray("0000") << false << 1 << 4;
}

void TestSession::refusedRenewalLapsesOnceAndRequestsWaitForALogin()
{
    QFETCH(QByteArray, renewalCode);
    QFETCH(bool, credential);
    QFETCH(int, loginsBeforeLapse);
    QFETCH(int, queriesBeforeLapse);

    logIn();
    firstGood = 1000; // no token is taken from now on
    loginCode = renewalCode;
    if (!credential)
        remembered.clear();
    QSignalSpy lapsed(session, &Session::lapsed);
    QSignalSpy tokenErrors(api.get(), &Api::tokenError);
    const int count = 4;
    ask(count);

    QVERIFY(lapsed.wait());
    QCOMPARE(session->state(), Session::State::Lapsed);
    QCOMPARE(logins, loginsBeforeLapse);
    // 登陆超时 is the session's lapse (lapsed): the client tells no second one.
    QCOMPARE(tokenErrors.count(), 0);
    // No loop: nothing more goes out while the session looks at an unchanged
    // credential, and nobody heard of a failure.
    // The queries on the wire when the session lapsed reach the site in
    // their own time; after them, none.
    QTRY_COMPARE(numberQueries(), queriesBeforeLapse);
    const int queries = numberQueries();
    session->watchCredential(CHECK_MS);
    waitForLooks(3);
    QCOMPARE(logins, loginsBeforeLapse);
    QCOMPARE(numberQueries(), queries);
    QCOMPARE(answered, 0);
    QCOMPARE(lapsed.count(), 1);
    // A request made while lapsed waits unsent.
    ask(1);
    waitForLooks(1);
    QCOMPARE(numberQueries(), queries);

    // The member logs in: every waiting request is sent once more and taken.
    firstGood = 1;
    loginCode = "0000";
    remembered = DIGEST;
    logIn();
    QTRY_COMPARE(answered, count + 1);
    QCOMPARE(succeeded, count + 1);
    QCOMPARE(session->state(), Session::State::SignedIn);
    QCOMPARE(lapsed.count(), 1);
    QCOMPARE(tokenErrors.count(), 0);
}

void TestSession::lapsedSessionLogsInAgainOnlyWhenAskedOrTheCredentialChanges()
{
    logIn();
    firstGood = 1000;
    loginCode = "1002";
    session->watchCredential(CHECK_MS);
    QSignalSpy lapsed(session, &Session::lapsed);
    ask(2);
    QVERIFY(lapsed.wait());
    QCOMPARE(logins, 2);

    // The credential is looked at, but unchanged it is not tried again.
    waitForLooks(3);
    QCOMPARE(logins, 2);

    // A rescan tries once more: one login, refused, and no second notice.
    session->tryAgain();
    QTRY_COMPARE(logins, 3);
    QTRY_COMPARE(session->state(), Session::State::Lapsed);
    waitForLooks(3);
    QCOMPARE(logins, 3);
    QCOMPARE(lapsed.count(), 1);

    // Another process logs in with the new password: it is taken up at the
    // next look, and the waiting requests go out.
    loginCode = "0000";
    firstGood = 1;
    remembered = NEW_DIGEST;
    QSignalSpy renewed(session, &Session::renewed);
    QVERIFY(renewed.wait());
    QCOMPARE(logins, 4);
    QTRY_COMPARE(answered, 2);
    QCOMPARE(succeeded, 2);
    // Signed in again: a later request needs no login.
    ask(1);
    QTRY_COMPARE(answered, 3);
    QCOMPARE(logins, 4);
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
