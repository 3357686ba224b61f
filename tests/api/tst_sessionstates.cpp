// The session's states against a fake of the login it calls, with no HTTP
// server: renewal, lapse, waiting and resuming, tryAgain and a watched
// credential. tst_session runs the same through a real client and a site.

#include "api/session.h"
#include "api/sitelogin.h"
#include "api/sitemessage.h"
#include "base/logcapture.h"
#include "base/logfile.h"
#include "fixedreply.h"
#include "testsupport.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString USER = QStringLiteral("alice");
const QString DIGEST = QStringLiteral("5ebe2294ecd0e0f08eab7690d2a6ee69");
const QString NEW_DIGEST = QStringLiteral("0123456789abcdef0123456789abcdef");
const QByteArray REFUSED = "code=8002";
const QByteArray TAKEN = "code=0000";
// How often a lapsed session looks at the remembered credential here.
const int CHECK_MS = 20;

// The login the session calls: each renewal waits until the test lets the
// site take it or refuse it, as a real one waits for the site's answer.
class FakeLogin : public SiteLogin
{
public:
    struct Renewal
    {
        QString username;
        QString digest;
        QPointer<const QObject> context;
        std::function<void(const LoginResult &)> done;
    };

    RequestHandle renewLogin(const QString &username, const QString &passwordMd5, const QObject *context,
                             std::function<void(const LoginResult &)> done) override
    {
        renewals.append({username, passwordMd5, context, std::move(done)});
        return {};
    }

    // The site takes the renewal asked for last: as Api does, everyone hears
    // of the login before its sender.
    void take(const QString &token)
    {
        const Renewal renewal = renewals.last();
        Q_EMIT loggedIn(renewal.username, token, renewal.digest);
        if (renewal.context)
            renewal.done({renewal.username, renewal.digest, {}});
    }
    void refuse(int index = -1)
    {
        const Renewal renewal = renewals.at(index < 0 ? renewals.size() - 1 : index);
        if (renewal.context)
            renewal.done({renewal.username, renewal.digest, TransferOutcome::refused(QStringLiteral("返回码 1002"))});
    }
    // The member logs in on the login page (or a command logs in).
    void memberLogsIn(const QString &token, const QString &digest = DIGEST) { Q_EMIT loggedIn(USER, token, digest); }

    QList<Renewal> renewals;
};

// Which answer to a request was taken since the current login.
enum Taken { NoneTaken, TakenUnderCurrentLogin, TakenUnderOlderLogin };

} // namespace

Q_DECLARE_METATYPE(Session::State)

class TestSessionStates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loginOpensTheGateUnderANewPass();
    void onlyARefusedTokenIsTurnedBack_data();
    void onlyARefusedTokenIsTurnedBack();
    void refusedTokenIsRenewedOnceForEveryWaitingRequest();
    void refusedTokenRenewsOrLapses_data();
    void refusedTokenRenewsOrLapses();
    void failedRenewalLapsesOnceAndWaitsForALogin_data();
    void failedRenewalLapsesOnceAndWaitsForALogin();
    void lateRefusalOfARenewalLeavesTheMembersLogin();
    void tryAgainLogsInOnceEachTime();
    void watchedCredentialBringsALapsedSessionBack_data();
    void watchedCredentialBringsALapsedSessionBack();

private:
    // Answers a request sent under pass with body, as the queue asks the gate.
    bool refusedUnder(quint64 pass, const QByteArray &body = REFUSED);
    void lapseAfterLogin();
    int tokenErrorLines() const;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<LogFile> logFile;
    std::unique_ptr<LogCapture> capture;
    std::unique_ptr<FakeLogin> login;
    std::unique_ptr<Session> session;
    QString remembered; // what the credential reader finds
    int reads = 0;
};

void TestSessionStates::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The lapse writes the site's word for it into the log, as it always has.
    logFile = std::make_unique<LogFile>(dir->path());
    capture = std::make_unique<LogCapture>(*logFile);
    login = std::make_unique<FakeLogin>();
    session = std::make_unique<Session>(login.get());
    remembered = DIGEST;
    reads = 0;
    session->setCredentialReader(
        [this](const QString &username, const QObject *, std::function<void(const QString &)> done) {
            ++reads;
            done(username == USER ? remembered : QString());
        });
}

void TestSessionStates::cleanup()
{
    session.reset();
    login.reset();
    capture.reset();
    logFile.reset();
    dir.reset();
}

bool TestSessionStates::refusedUnder(quint64 pass, const QByteArray &body)
{
    FixedReply reply(body);
    return session->turnsBack(&reply, pass);
}

void TestSessionStates::lapseAfterLogin()
{
    login->memberLogsIn(QStringLiteral("t1"));
    QVERIFY(refusedUnder(session->pass()));
    login->refuse();
    QCOMPARE(session->state(), Session::State::Lapsed);
}

int TestSessionStates::tokenErrorLines() const
{
    return QString::fromUtf8(readFile(logFile->currentPath())).count(siteMessageText(SiteMessage::TokenError));
}

void TestSessionStates::loginOpensTheGateUnderANewPass()
{
    QCOMPARE(session->state(), Session::State::SignedOut);
    QVERIFY(session->isOpen());
    QCOMPARE(session->pass(), quint64(0));
    QSignalSpy opened(session.get(), &Session::opened);
    QSignalSpy renewed(session.get(), &Session::renewed);

    login->memberLogsIn(QStringLiteral("t1"));
    QCOMPARE(session->state(), Session::State::SignedIn);
    QVERIFY(session->isOpen());
    QCOMPARE(session->pass(), quint64(1));
    QCOMPARE(session->account(), USER);
    QCOMPARE(session->token(), QStringLiteral("t1"));

    login->memberLogsIn(QStringLiteral("t2"), NEW_DIGEST);
    QCOMPARE(session->pass(), quint64(2));
    QCOMPARE(session->token(), QStringLiteral("t2"));
    QCOMPARE(opened.count(), 2);
    QCOMPARE(renewed.count(), 0);
    QVERIFY(login->renewals.isEmpty());
}

void TestSessionStates::onlyARefusedTokenIsTurnedBack_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("turnedBack");

    const int none = QNetworkReply::NoError;
    QTest::newRow("taken") << TAKEN << none << false;
    QTest::newRow("token refused") << REFUSED << none << true;
    QTest::newRow("other refusal") << QByteArray("code=1002") << none << false;
    QTest::newRow("no code") << QByteArray("token=8002") << none << false;
    QTest::newRow("last code wins") << QByteArray("code=0000&code=8002") << none << true;
    QTest::newRow("text after NUL ignored") << QByteArray("code=8002\0&code=0000", 20) << none << true;
    QTest::newRow("failed reply") << REFUSED << int(QNetworkReply::RemoteHostClosedError) << false;
}

void TestSessionStates::onlyARefusedTokenIsTurnedBack()
{
    QFETCH(QByteArray, body);
    QFETCH(int, error);
    QFETCH(bool, turnedBack);

    login->memberLogsIn(QStringLiteral("t1"));
    FixedReply reply(body, QNetworkReply::NetworkError(error));
    QCOMPARE(session->turnsBack(&reply, session->pass()), turnedBack);
    // The code is only peeked at: the answer is still whole for its reader.
    QCOMPARE(reply.readAll(), body);
    QCOMPARE(session->state(), turnedBack ? Session::State::Renewing : Session::State::SignedIn);
    QCOMPARE(session->isOpen(), !turnedBack);
}

void TestSessionStates::refusedTokenIsRenewedOnceForEveryWaitingRequest()
{
    login->memberLogsIn(QStringLiteral("t1"));
    QSignalSpy opened(session.get(), &Session::opened);
    QSignalSpy renewed(session.get(), &Session::renewed);
    QSignalSpy lapsed(session.get(), &Session::lapsed);

    // Three requests on the wire under the first login are refused: one
    // renewal, with the credential read anew, and the gate holds them all.
    for (int i = 0; i < 3; ++i)
        QVERIFY(refusedUnder(1));
    QCOMPARE(session->state(), Session::State::Renewing);
    QVERIFY(!session->isOpen());
    QCOMPARE(login->renewals.size(), 1);
    QCOMPARE(login->renewals.first().username, USER);
    QCOMPARE(login->renewals.first().digest, DIGEST);
    QCOMPARE(reads, 1);
    QVERIFY(!refusedUnder(1, TAKEN));

    login->take(QStringLiteral("t2"));
    QCOMPARE(session->state(), Session::State::SignedIn);
    QVERIFY(session->isOpen());
    QCOMPARE(session->pass(), quint64(2));
    QCOMPARE(session->token(), QStringLiteral("t2"));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(renewed.count(), 1);

    // A refusal of a request sent with the old token arrives late: it is
    // sent again under the new login, with no further renewal.
    QVERIFY(refusedUnder(1));
    QCOMPARE(session->state(), Session::State::SignedIn);
    QCOMPARE(login->renewals.size(), 1);
    QCOMPARE(reads, 1);
    QCOMPARE(lapsed.count(), 0);
    QCOMPARE(tokenErrorLines(), 0);
}

void TestSessionStates::refusedTokenRenewsOrLapses_data()
{
    QTest::addColumn<bool>("fromRenewal");
    QTest::addColumn<int>("taken");
    QTest::addColumn<Session::State>("after");

    // A member's login may be renewed whenever it lapses; a renewed one only
    // once the site has taken it, or the logins would go round in a loop.
    QTest::newRow("member's login, nothing taken") << false << int(NoneTaken) << Session::State::Renewing;
    QTest::newRow("member's login, taken") << false << int(TakenUnderCurrentLogin) << Session::State::Renewing;
    QTest::newRow("renewal, taken") << true << int(TakenUnderCurrentLogin) << Session::State::Renewing;
    QTest::newRow("renewal refused at once") << true << int(NoneTaken) << Session::State::Lapsed;
    QTest::newRow("renewal, only an older request taken")
        << true << int(TakenUnderOlderLogin) << Session::State::Lapsed;
}

void TestSessionStates::refusedTokenRenewsOrLapses()
{
    QFETCH(bool, fromRenewal);
    QFETCH(int, taken);
    QFETCH(Session::State, after);

    login->memberLogsIn(QStringLiteral("t1"));
    if (fromRenewal) {
        QVERIFY(refusedUnder(1));
        login->take(QStringLiteral("t2"));
    }
    QSignalSpy lapsed(session.get(), &Session::lapsed);
    const qsizetype renewalsBefore = login->renewals.size();
    if (taken == TakenUnderCurrentLogin)
        QVERIFY(!refusedUnder(session->pass(), TAKEN));
    if (taken == TakenUnderOlderLogin)
        QVERIFY(!refusedUnder(session->pass() - 1, TAKEN));

    QVERIFY(refusedUnder(session->pass()));
    QCOMPARE(session->state(), after);
    QVERIFY(!session->isOpen());
    const bool renews = after == Session::State::Renewing;
    QCOMPARE(login->renewals.size(), renewalsBefore + (renews ? 1 : 0));
    QCOMPARE(lapsed.count(), renews ? 0 : 1);
}

void TestSessionStates::failedRenewalLapsesOnceAndWaitsForALogin_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("credential");
    QTest::addColumn<int>("renewals");

    QTest::newRow("renewal refused") << true << DIGEST << 1;
    QTest::newRow("no remembered credential") << true << QString() << 0;
    QTest::newRow("never logged in") << false << DIGEST << 0;
}

void TestSessionStates::failedRenewalLapsesOnceAndWaitsForALogin()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, credential);
    QFETCH(int, renewals);

    if (loggedIn)
        login->memberLogsIn(QStringLiteral("t1"));
    remembered = credential;
    QSignalSpy lapsed(session.get(), &Session::lapsed);
    QSignalSpy opened(session.get(), &Session::opened);

    QVERIFY(refusedUnder(session->pass()));
    if (renewals > 0)
        login->refuse();
    QCOMPARE(session->state(), Session::State::Lapsed);
    QVERIFY(session->isLapsed());
    QVERIFY(!session->isOpen());
    QCOMPARE(login->renewals.size(), renewals);
    QCOMPARE(lapsed.count(), 1);
    QCOMPARE(tokenErrorLines(), 1);

    // More refusals of the lapsed login are held: no login, no second word.
    for (int i = 0; i < 3; ++i)
        QVERIFY(refusedUnder(session->pass()));
    QCOMPARE(login->renewals.size(), renewals);
    QCOMPARE(lapsed.count(), 1);
    QCOMPARE(opened.count(), 0);

    // The member logs in: the gate opens under a new pass.
    const quint64 lapsedPass = session->pass();
    login->memberLogsIn(QStringLiteral("t9"));
    QCOMPARE(session->state(), Session::State::SignedIn);
    QVERIFY(session->isOpen());
    QCOMPARE(session->pass(), lapsedPass + 1);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(lapsed.count(), 1);
    QCOMPARE(tokenErrorLines(), 1);

    // Once taken, that login is renewed when it lapses in its turn, and a
    // refusal is told again: once per lapse.
    remembered = DIGEST;
    QVERIFY(!refusedUnder(session->pass(), TAKEN));
    QVERIFY(refusedUnder(session->pass()));
    QCOMPARE(login->renewals.size(), renewals + 1);
    login->refuse();
    QCOMPARE(lapsed.count(), 2);
    QCOMPARE(tokenErrorLines(), 2);
}

void TestSessionStates::lateRefusalOfARenewalLeavesTheMembersLogin()
{
    login->memberLogsIn(QStringLiteral("t1"));
    QSignalSpy lapsed(session.get(), &Session::lapsed);
    QVERIFY(refusedUnder(1));
    QCOMPARE(session->state(), Session::State::Renewing);

    // The member logs in while the renewal is under way; its refusal comes after.
    login->memberLogsIn(QStringLiteral("t2"), NEW_DIGEST);
    login->refuse(0);
    QCOMPARE(session->state(), Session::State::SignedIn);
    QCOMPARE(session->token(), QStringLiteral("t2"));
    QCOMPARE(lapsed.count(), 0);
}

void TestSessionStates::tryAgainLogsInOnceEachTime()
{
    login->memberLogsIn(QStringLiteral("t1"));
    session->tryAgain();
    QVERIFY(login->renewals.isEmpty());

    QVERIFY(refusedUnder(1));
    login->refuse();
    QSignalSpy lapsed(session.get(), &Session::lapsed);
    QSignalSpy renewed(session.get(), &Session::renewed);

    // Each try is one login with the credential read anew; a refused one
    // lapses again without a second word.
    remembered = NEW_DIGEST;
    session->tryAgain();
    QCOMPARE(login->renewals.size(), 2);
    QCOMPARE(login->renewals.last().digest, NEW_DIGEST);
    QCOMPARE(reads, 2);
    QCOMPARE(session->state(), Session::State::Renewing);
    login->refuse();
    QCOMPARE(session->state(), Session::State::Lapsed);
    QCOMPARE(lapsed.count(), 0);
    QCOMPARE(tokenErrorLines(), 1);

    session->tryAgain();
    QCOMPARE(login->renewals.size(), 3);
    login->take(QStringLiteral("t3"));
    QCOMPARE(session->state(), Session::State::SignedIn);
    QCOMPARE(session->pass(), quint64(2));
    QCOMPARE(renewed.count(), 1);

    // Signed in again: nothing to try.
    session->tryAgain();
    QCOMPARE(login->renewals.size(), 3);
}

void TestSessionStates::watchedCredentialBringsALapsedSessionBack_data()
{
    QTest::addColumn<QString>("credential");
    QTest::addColumn<bool>("logsIn");

    QTest::newRow("unchanged") << DIGEST << false;
    QTest::newRow("removed") << QString() << false;
    QTest::newRow("changed by another process's login") << NEW_DIGEST << true;
}

void TestSessionStates::watchedCredentialBringsALapsedSessionBack()
{
    QFETCH(QString, credential);
    QFETCH(bool, logsIn);

    session->watchCredential(CHECK_MS);
    lapseAfterLogin();
    QCOMPARE(login->renewals.size(), 1);
    QSignalSpy renewed(session.get(), &Session::renewed);
    remembered = credential;

    if (!logsIn) {
        // Looked at, and left alone: the site refused that one already.
        const int from = reads;
        QTRY_VERIFY(reads >= from + 3);
        QCOMPARE(login->renewals.size(), 1);
        QCOMPARE(session->state(), Session::State::Lapsed);
        return;
    }
    // One login with the new credential as it was read.
    QTRY_COMPARE(login->renewals.size(), 2);
    QCOMPARE(login->renewals.last().digest, NEW_DIGEST);
    QCOMPARE(session->state(), Session::State::Renewing);
    login->take(QStringLiteral("t2"));
    QCOMPARE(session->state(), Session::State::SignedIn);
    QVERIFY(session->isOpen());
    QCOMPARE(renewed.count(), 1);
}

QTEST_GUILESS_MAIN(TestSessionStates)
#include "tst_sessionstates.moc"
