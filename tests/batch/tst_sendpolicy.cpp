// The one decision whether and how fast the runs send, on a clock of the
// test's: the timetable across days and midnight, a clock set back, a wake
// after hours, the member's pause until a time (and across a restart), a
// metered connection, a lapsed login; the limits it puts into the network's
// limiters, and the words it gives for each hold.

#include "api/session.h"
#include "api/sitelogin.h"
#include "base/userstate.h"
#include "batch/sendpolicy.h"
#include "net/meterednetwork.h"
#include "net/networksetup.h"
#include "net/ratelimiter.h"

#include "fixedreply.h"
#include "testsupport.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

namespace {

// Rates are in bytes per second; the timetable's "512K" equals 512 * KIB in the rows.
const qint64 KIB = 1024;
// Each entry holds from its time until the next one. "512K:2M" gives up and down separately, as
// the "each way its own" row expects. "off" holds sending, "unlimited" sets a rate of 0, and a day
// prefix makes an entry weekly.
const QString TIMETABLE = QStringLiteral("08:00,512K 12:00,off 13:00,512K:2M 19:00,unlimited Sat-00:00,unlimited");

// 2024-01-01 was a Monday.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    // Day 0 is Monday, so day 4 is Friday and day 5 is Saturday.
    return QDateTime(QDate(2024, 1, 1).addDays(day), QTime(hour, minute, second));
}

// A login that never renews: a refused token leaves the session lapsed.
class NoRenewal : public SiteLogin
{
public:
    // Returns an empty handle and never calls back, so nothing renews the login.
    RequestHandle renewLogin(const QString &, const QString &, const QObject *,
                             std::function<void(const LoginResult &)>) override
    {
        return {};
    }
    // Gives the session a logged-in state, so a refused reply can then make it lapse.
    void logIn() { Q_EMIT loggedIn(QStringLiteral("demo"), QStringLiteral("t1"), QStringLiteral("digest")); }
};

} // namespace

class TestSendPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Clears what the last test stored (such as a remembered member pause) and the chosen limits,
    // so each row starts unlimited and unpaused.
    void init();

    void decidesFromEveryInput_data();
    void decidesFromEveryInput();
    void looksAgainWhenTheClockMoves_data();
    void looksAgainWhenTheClockMoves();
    void looksAtTheClockAtTheNextBoundaryAndEveryTick();
    void memberPauseEndsAtItsTimeAndOnlyThen_data();
    void memberPauseEndsAtItsTimeAndOnlyThen();
    void memberPauseSurvivesARestartUntilItsTimeHasPassed();
    void chosenLimitsHoldWithoutATimetableAndWinFromTheCommandLine();
    void waitingRequestsAreLetGoWhenTheHoldEnds();

private:
    // The clock lambdas read this field on every call, so a test moves time by assigning to it and
    // calling reconsider().
    QDateTime moment;
    NetworkSetup network;
};

void TestSendPolicy::init()
{
    forgetUserState();
    network.setChosenLimits(0, 0);
}

void TestSendPolicy::decidesFromEveryInput_data()
{
    using Hold = SendPolicy::Hold;
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("timetable");
    QTest::addColumn<bool>("memberPaused");
    QTest::addColumn<bool>("metered");
    QTest::addColumn<bool>("pauseOnMetered");
    QTest::addColumn<bool>("lapsed");
    QTest::addColumn<int>("hold");
    QTest::addColumn<qint64>("up");
    QTest::addColumn<qint64>("down");
    QTest::addColumn<bool>("scheduled");
    QTest::addColumn<QString>("text");

    // No timetable: no hold and a rate of 0, meaning unlimited. The empty string parses to an
    // empty schedule.
    QTest::newRow("nothing holds") << at(0, 9, 0) << QString() << false << false << true << false << int(Hold::None)
                                   << 0LL << 0LL << false << QString();
    QTest::newRow("timetable's limit") << at(0, 9, 0) << TIMETABLE << false << false << true << false << int(Hold::None)
                                       << 512 * KIB << 512 * KIB << true << QString();
    QTest::newRow("each way its own") << at(2, 14, 0) << TIMETABLE << false << false << true << false << int(Hold::None)
                                      << 512 * KIB << 2048 * KIB << true << QString();
    // 12:05 falls in the 12:00 "off" entry, so sending is held until the next entry at 13:00,
    // which the text names.
    QTest::newRow("timetable's off hour") << at(0, 12, 5) << TIMETABLE << false << false << true << false
                                          << int(Hold::Schedule) << 0LL << 0LL << false
                                          << QStringLiteral("已暂停：按计划，至 13:00");
    // At 01:00 on day 1 the latest entry is day 0's 19:00 "unlimited". It holds until 08:00, so
    // there is no hold and no limit.
    QTest::newRow("the evening's entry after midnight") << at(1, 1, 0) << TIMETABLE << false << false << true << false
                                                        << int(Hold::None) << 0LL << 0LL << false << QString();
    // Friday 20:00 is after "Fri-18:00,off". The next entry is Monday 09:00 on day 7, which is not
    // today or tomorrow, so the text gives the date.
    QTest::newRow("off until the next day") << at(4, 20, 0) << QStringLiteral("Mon-09:00,1M Fri-18:00,off") << false
                                            << false << true << false << int(Hold::Schedule) << 0LL << 0LL << false
                                            << QStringLiteral("已暂停：按计划，至 1月8日 09:00");
    QTest::newRow("metered") << at(0, 9, 0) << QString() << false << true << true << false << int(Hold::Metered) << 0LL
                             << 0LL << false << QStringLiteral("已暂停：按流量计费的网络");
    QTest::newRow("metered, but the member sends on it") << at(0, 9, 0) << QString() << false << true << false << false
                                                         << int(Hold::None) << 0LL << 0LL << false << QString();
    // Metered ranks above the timetable's off hour. The next rows show that a lapsed login ranks
    // above metered, and the member's pause ranks above everything.
    QTest::newRow("metered outranks the timetable") << at(0, 12, 30) << TIMETABLE << false << true << true << false
                                                    << int(Hold::Metered) << 0LL << 0LL << false
                                                    << QStringLiteral("已暂停：按流量计费的网络");
    QTest::newRow("lapsed login") << at(0, 9, 0) << QString() << false << true << true << true << int(Hold::Login)
                                  << 0LL << 0LL << false << Session::lapsedText();
    // All four holds apply at once; the member's pause wins and its text has no end time.
    QTest::newRow("the member's pause first") << at(0, 12, 30) << TIMETABLE << true << true << true << true
                                              << int(Hold::Member) << 0LL << 0LL << false
                                              << QStringLiteral("已暂停");
}

void TestSendPolicy::decidesFromEveryInput()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, timetable);
    QFETCH(bool, memberPaused);
    QFETCH(bool, metered);
    QFETCH(bool, pauseOnMetered);
    QFETCH(bool, lapsed);
    QFETCH(int, hold);
    QFETCH(qint64, up);
    QFETCH(qint64, down);
    QFETCH(bool, scheduled);
    QFETCH(QString, text);

    NoRenewal login;
    Session session(&login);
    MeteredNetwork meteredNetwork;
    meteredNetwork.setMetered(false);
    SendPolicy policy(&session, &network);
    policy.setClock([now] { return now; });
    policy.setMeteredNetwork(&meteredNetwork);
    policy.setPauseOnMetered(pauseOnMetered);
    // parse() returns a value that is dereferenced here; every row's timetable is expected to
    // parse.
    policy.setSchedule(*BandwidthSchedule::parse(timetable));
    if (memberPaused)
        policy.pause(SendPolicy::PauseLength::UntilResumed);
    // The row's metered state is set only after the policy is attached, so the policy learns it as
    // a change.
    meteredNetwork.setMetered(metered);
    if (lapsed) {
        login.logIn();
        // The session refuses this reply's body, and with NoRenewal it stays lapsed.
        FixedReply refused("code=8002");
        QVERIFY(session.turnsBack(&refused, session.pass()));
        QVERIFY(session.isLapsed());
    }

    QCOMPARE(int(policy.hold()), hold);
    // maySend() and isOpen() are both true exactly when there is no hold.
    QCOMPARE(policy.maySend(), hold == int(SendPolicy::Hold::None));
    QCOMPARE(policy.isOpen(), policy.maySend());
    QCOMPARE(policy.holdText(), text);
    // An off hour keeps the rate the transfers under way had: here none.
    QCOMPARE(network.uploadLimiter()->rate(), up);
    QCOMPARE(network.downloadLimiter()->rate(), down);
    // True only while the timetable's rate is the one in the limiters.
    QCOMPARE(policy.limitsScheduled(), scheduled);
}

void TestSendPolicy::looksAgainWhenTheClockMoves_data()
{
    using Hold = SendPolicy::Hold;
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<int>("hold");
    QTest::addColumn<qint64>("up");
    QTest::addColumn<QDateTime>("until");
    QTest::addColumn<int>("changes");
    // The off hour starts exactly at 12:00 and ends an hour later. The upload limit keeps the
    // 08:00 entry's 512K, and changed fires once.
    QTest::newRow("into the off hour") << at(0, 11, 59, 59) << at(0, 12, 0) << int(Hold::Schedule) << 512 * KIB
                                       << at(0, 12, 0).addSecs(3600) << 1;
    // Leaving the off hour brings back the 13:00 entry's 512K, and the hold has no end time.
    QTest::newRow("out of it") << at(0, 12, 59) << at(0, 13, 0) << int(Hold::None) << 512 * KIB << QDateTime() << 1;
    // The evening's entry holds over midnight: nothing changes then.
    QTest::newRow("across midnight") << at(3, 23, 59) << at(4, 0, 1) << int(Hold::None) << 0LL << QDateTime() << 0;
    // A jump of a day, from a running hour straight into day 1's off hour, is seen as one change.
    QTest::newRow("a wake after hours") << at(0, 9, 0) << at(1, 12, 30) << int(Hold::Schedule) << 512 * KIB
                                        << at(1, 13, 0) << 1;
    // Friday's off hour to Saturday: the weekly "Sat-00:00,unlimited" entry applies, so the rate
    // is 0 and nothing is held.
    QTest::newRow("a wake into the weekend") << at(4, 12, 30) << at(5, 12, 30) << int(Hold::None) << 0LL << QDateTime()
                                             << 1;
    // Going back an hour leaves the off hour for the 08:00 entry.
    QTest::newRow("a clock set back") << at(0, 12, 30) << at(0, 11, 30) << int(Hold::None) << 512 * KIB << QDateTime()
                                      << 1;
    // Back from day 2 into day 1's off hour: held until 13:00 on day 1, not day 2.
    QTest::newRow("a clock set back a day") << at(2, 9, 0) << at(1, 12, 15) << int(Hold::Schedule) << 512 * KIB
                                            << at(1, 13, 0) << 1;
}

void TestSendPolicy::looksAgainWhenTheClockMoves()
{
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(int, hold);
    QFETCH(qint64, up);
    QFETCH(QDateTime, until);
    QFETCH(int, changes);
    moment = from;
    // No session is given; only the clock and the timetable decide here.
    SendPolicy policy(nullptr, &network);
    policy.setClock([this] { return moment; });
    policy.setSchedule(*BandwidthSchedule::parse(TIMETABLE));
    // The spy is made after setSchedule(), so it counts only what reconsider() changes.
    QSignalSpy changed(&policy, &SendPolicy::changed);
    moment = to;
    policy.reconsider();
    QCOMPARE(int(policy.hold()), hold);
    QCOMPARE(policy.holdEnd(), until);
    QCOMPARE(network.uploadLimiter()->rate(), up);
    QCOMPARE(changed.count(), changes);
    // Looking again at the same moment changes nothing.
    policy.reconsider();
    QCOMPARE(changed.count(), changes);
}

void TestSendPolicy::looksAtTheClockAtTheNextBoundaryAndEveryTick()
{
    moment = at(0, 11, 59, 58);
    SendPolicy policy(nullptr, &network);
    policy.setClock([this] { return moment; });
    // Without a timetable the clock can change nothing, so no look is planned.
    QCOMPARE(policy.nextLookMs(), -1); // nothing changes by the clock
    policy.setSchedule(*BandwidthSchedule::parse(TIMETABLE));
    // Two seconds to the off hour: looked at just after it.
    QVERIFY2(policy.nextLookMs() > 1900 && policy.nextLookMs() <= 2100, qPrintable(QString::number(policy.nextLookMs())));
    // Hours from the next entry: never later than a tick, whatever the timer missed meanwhile.
    moment = at(0, 13, 0);
    policy.reconsider();
    // From 13:00 the next entry is six hours away, so the next look is capped at one tick.
    QVERIFY(policy.nextLookMs() > SendPolicy::TICK_MS - 1000 && policy.nextLookMs() <= SendPolicy::TICK_MS);
    // The real timer takes it across a boundary it was told of.
    moment = at(0, 18, 59, 59);
    QSignalSpy changed(&policy, &SendPolicy::changed);
    // At 18:59:59 the next boundary is one second away. The real timer fires once the event loop
    // runs in wait(), and by then moment already reads 19:00.
    policy.reconsider();
    QCOMPARE(network.uploadLimiter()->rate(), 512 * KIB);
    moment = at(0, 19, 0);
    // The real event loop runs here; the bound allows one full tick plus slack.
    QVERIFY(changed.wait(SendPolicy::TICK_MS + 1000));
    QCOMPARE(network.uploadLimiter()->rate(), 0);
}

void TestSendPolicy::memberPauseEndsAtItsTimeAndOnlyThen_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("text");
    // Every pause starts at 23:10 on day 0. A half hour ends the same day, so the text gives only
    // the time.
    QTest::newRow("30 minutes") << int(SendPolicy::PauseLength::HalfHour) << at(0, 23, 40)
                                << QStringLiteral("已暂停，至 23:40");
    // An hour crosses midnight, so the text says tomorrow.
    QTest::newRow("an hour, into the next day") << int(SendPolicy::PauseLength::Hour) << at(1, 0, 10)
                                                << QStringLiteral("已暂停，至 明天 00:10");
    // UntilTomorrow ends at the next midnight.
    QTest::newRow("until tomorrow") << int(SendPolicy::PauseLength::UntilTomorrow) << at(1, 0, 0)
                                    << QStringLiteral("已暂停，至 明天 00:00");
    // UntilResumed has no end time and no time in its text.
    QTest::newRow("until resumed") << int(SendPolicy::PauseLength::UntilResumed) << QDateTime()
                                   << QStringLiteral("已暂停");
}

void TestSendPolicy::memberPauseEndsAtItsTimeAndOnlyThen()
{
    QFETCH(int, length);
    QFETCH(QDateTime, end);
    QFETCH(QString, text);
    moment = at(0, 23, 10);
    SendPolicy policy(nullptr, &network);
    policy.setClock([this] { return moment; });
    // The spy is made before pausing, to show that pausing itself does not emit opened.
    QSignalSpy opened(&policy, &SendPolicy::opened);
    policy.pause(SendPolicy::PauseLength(length));
    QCOMPARE(policy.hold(), SendPolicy::Hold::Member);
    QCOMPARE(policy.holdEnd(), end);
    QCOMPARE(policy.holdText(), text);

    // Days later for a pause until resumed; a second short of the end for the others.
    moment = end.isValid() ? end.addSecs(-1) : at(9, 0, 0);
    // One second before the end the pause still holds.
    policy.reconsider();
    QVERIFY(policy.isPausedByMember());
    if (!end.isValid()) {
        // A pause with no end time ends only on resume(), even nine days later.
        policy.resume();
    } else {
        moment = end;
        policy.reconsider();
    }
    QCOMPARE(policy.hold(), SendPolicy::Hold::None);
    // opened fires exactly once, when the hold ends.
    QCOMPARE(opened.count(), 1);
}

void TestSendPolicy::memberPauseSurvivesARestartUntilItsTimeHasPassed()
{
    moment = at(2, 10, 0);
    {
        SendPolicy first(nullptr, &network);
        first.setClock([this] { return moment; });
        // rememberMemberPause() is called before pause() so that the pause is stored. The instance
        // is then destroyed, like a program that quits.
        first.rememberMemberPause();
        first.pause(SendPolicy::PauseLength::Hour);
    }
    // The program starts again half an hour later: still paused, to the same minute.
    moment = at(2, 10, 30);
    {
        SendPolicy second(nullptr, &network);
        second.setClock([this] { return moment; });
        second.rememberMemberPause();
        QCOMPARE(second.hold(), SendPolicy::Hold::Member);
        // 10:00 plus one hour; the stored end survives the restart unchanged.
        QCOMPARE(second.holdEnd(), at(2, 11, 0));
    }
    // And again after its time: sending, and the pause forgotten.
    moment = at(2, 11, 0, 1);
    {
        SendPolicy third(nullptr, &network);
        third.setClock([this] { return moment; });
        third.rememberMemberPause();
        QCOMPARE(third.hold(), SendPolicy::Hold::None);
        // A pause found expired on start is not only ignored; its stored value is cleared as well.
        QVERIFY(UserState::value(QStringLiteral("Network/pausedUntil")).toString().isEmpty());
        // Until resumed: across any number of restarts.
        third.pause(SendPolicy::PauseLength::UntilResumed);
    }
    // Four weeks later the stored pause with no end still holds.
    moment = at(30, 0, 0);
    SendPolicy fourth(nullptr, &network);
    fourth.setClock([this] { return moment; });
    fourth.rememberMemberPause();
    QCOMPARE(fourth.hold(), SendPolicy::Hold::Member);
    QVERIFY(!fourth.holdEnd().isValid());
    // A policy that does not remember (the command line) neither reads nor writes it.
    SendPolicy commandLine(nullptr, &network);
    QCOMPARE(commandLine.hold(), SendPolicy::Hold::None);
    commandLine.resume();
    // The stored value from the UntilResumed pause is still there, because a policy that does not
    // remember neither read nor cleared it.
    QCOMPARE(UserState::value(QStringLiteral("Network/pausedUntil")).toString(), QStringLiteral("manual"));
}

void TestSendPolicy::chosenLimitsHoldWithoutATimetableAndWinFromTheCommandLine()
{
    moment = at(0, 9, 0);
    // Limits are chosen before the policy exists; without a timetable they are the ones in the
    // limiters.
    network.setChosenLimits(100 * KIB, 200 * KIB);
    SendPolicy policy(nullptr, &network);
    policy.setClock([this] { return moment; });
    QCOMPARE(network.uploadLimiter()->rate(), 100 * KIB);
    QVERIFY(!policy.limitsScheduled());

    // At 09:00 the timetable's 512K replaces the chosen 100K.
    policy.setSchedule(*BandwidthSchedule::parse(TIMETABLE));
    QCOMPARE(network.uploadLimiter()->rate(), 512 * KIB);
    QVERIFY(policy.limitsScheduled());
    // Limits chosen anew for all hours (the settings dialog) do not undo the timetable's.
    network.setChosenLimits(300 * KIB, 300 * KIB);
    QCOMPARE(network.uploadLimiter()->rate(), 512 * KIB);

    // --limit-rate wins over the timetable's rates, not over its off hours.
    policy.setChosenLimitsWin(true);
    // With the chosen limits winning, their 300K applies and the limits no longer count as
    // scheduled.
    QCOMPARE(network.uploadLimiter()->rate(), 300 * KIB);
    QVERIFY(!policy.limitsScheduled());
    moment = at(0, 12, 30);
    policy.reconsider();
    // The off hour still holds sending, even though the chosen limits win on rates.
    QCOMPARE(policy.hold(), SendPolicy::Hold::Schedule);

    policy.setChosenLimitsWin(false);
    policy.setSchedule({});
    // With no timetable and no win, the chosen 300K is used both ways.
    QCOMPARE(network.uploadLimiter()->rate(), 300 * KIB);
    QCOMPARE(network.downloadLimiter()->rate(), 300 * KIB);
}

void TestSendPolicy::waitingRequestsAreLetGoWhenTheHoldEnds()
{
    MeteredNetwork meteredNetwork;
    meteredNetwork.setMetered(true);
    // Neither a session nor a network setup is given; only the hold and the signals are checked.
    SendPolicy policy(nullptr, nullptr);
    QSignalSpy changed(&policy, &SendPolicy::changed);
    QSignalSpy opened(&policy, &SendPolicy::opened);
    policy.setMeteredNetwork(&meteredNetwork);
    // The network is already metered when attached, so the policy is closed at once.
    QVERIFY(!policy.isOpen());
    meteredNetwork.setMetered(true);
    // By here changed has fired exactly once, counting both the attach and the repeated true.
    QCOMPARE(changed.count(), 1);
    meteredNetwork.setMetered(false);
    // Becoming unmetered opens the policy, fires changed a second time and fires opened once.
    QVERIFY(policy.isOpen());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(opened.count(), 1);
}

QTEST_GUILESS_MAIN(TestSendPolicy)

#include "tst_sendpolicy.moc"
