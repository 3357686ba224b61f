/*
 * Checks NotificationPolicy by replaying scripted steps against a clock the test sets by hand.
 * run() moves the clock to each step's second, turns the step into one call on a fresh policy, and
 * records every notice that comes back along with that second. Each data row pairs a script with
 * the notices it should yield. A last test uses the policy with no clock at all.
 */
#include "gui/tray/notificationpolicy.h"

#include <QTest>

// Each row is a member's hour or two as the policy sees it: steps at times on
// the test's clock, and the notices that go out, each with its time. A step
// is "<seconds> <event> [<argument>]":
//   tell TEXT      a notice to tell now (admit)
//   upload N       a watch uploaded N pictures
//   settle         the watch's work settled (its summary, if one may go)
//   down TEXT      a service stopped answering
//   up             it answers again
//   tick           what has come due (due)
//   off / on       the member turns notifications off or on
class TestNotificationPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toldAsTheRulesSay_data();
    void toldAsTheRulesSay();
    void withoutAClockItTellsAtOnce();
};

namespace {

QStringList run(const QStringList &steps)
{
    qint64 nowMs = 0;
    // The clock reads nowMs by reference, so the policy sees whatever time the current step has
    // set.
    NotificationPolicy policy([&nowMs] { return nowMs; });
    QStringList told;
    for (const QString &step : steps) {
        const QString seconds = step.section(QLatin1Char(' '), 0, 0);
        const QString event = step.section(QLatin1Char(' '), 1, 1);
        // Taking section 2 onward keeps a text that holds blanks whole.
        const QString argument = step.section(QLatin1Char(' '), 2);
        // A step at 3599 sets the clock to 3599000 before the call.
        nowMs = seconds.toLongLong() * 1000;
        auto tell = [&](const QString &text) {
            // An empty text means there is nothing to tell, as when settle finds nothing uploaded,
            // so it is not recorded.
            if (!text.isEmpty())
                told.append(seconds + QLatin1Char(' ') + text);
        };
        if (event == QLatin1String("tell")) {
            if (policy.admit(argument))
                tell(argument);
        } else if (event == QLatin1String("upload")) {
            policy.addUploaded(argument.toInt());
        } else if (event == QLatin1String("settle")) {
            // A summary that has to wait comes out later from tick rather than here, as the
            // five-minute row shows.
            tell(policy.settled());
        } else if (event == QLatin1String("down")) {
            policy.serviceDown(argument);
        } else if (event == QLatin1String("up")) {
            policy.serviceUp();
        } else if (event == QLatin1String("tick")) {
            const QList<NotificationPolicy::Due> due = policy.due();
            for (const NotificationPolicy::Due &item : due)
                tell(item.text);
        } else if (event == QLatin1String("off") || event == QLatin1String("on")) {
            policy.setEnabled(event == QLatin1String("on"));
        } else {
            // An unknown event aborts the run, so a mistyped row cannot pass by telling nothing.
            qFatal("unknown step %s", qPrintable(step));
        }
    }
    return told;
}

} // namespace

void TestNotificationPolicy::toldAsTheRulesSay_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("told");

    const QString lapsed = QStringLiteral("登录已失效，等待重新登录");
    const QString failed = QStringLiteral("2 张图片上传失败");
    const QString down = QStringLiteral("上传服务无响应");

    // The hour runs from the last time the text went out: 3599 is one second short, and 3600 goes.
    QTest::newRow("the same text is not repeated within the hour")
        << QStringList{QStringLiteral("0 tell ") + lapsed, QStringLiteral("1800 tell ") + lapsed,
                       QStringLiteral("3599 tell ") + lapsed, QStringLiteral("3600 tell ") + lapsed,
                       QStringLiteral("3700 tell ") + lapsed}
        << QStringList{QStringLiteral("0 ") + lapsed, QStringLiteral("3600 ") + lapsed};
    // The ignored repeat at 3000 does not restart that hour.
    QTest::newRow("a repeat does not move the hour on")
        << QStringList{QStringLiteral("0 tell ") + failed, QStringLiteral("3000 tell ") + failed,
                       QStringLiteral("3600 tell ") + failed}
        << QStringList{QStringLiteral("0 ") + failed, QStringLiteral("3600 ") + failed};
    QTest::newRow("different texts each go out")
        << QStringList{QStringLiteral("0 tell ") + lapsed, QStringLiteral("1 tell ") + failed}
        << QStringList{QStringLiteral("0 ") + lapsed, QStringLiteral("1 ") + failed};

    // 120 seconds down falls short of three minutes, and the ticks after up find nothing.
    QTest::newRow("a two-minute outage is never announced")
        << QStringList{QStringLiteral("0 down ") + down, QStringLiteral("60 tick"), QStringLiteral("120 up"),
                       QStringLiteral("200 tick"), QStringLiteral("400 tick")}
        << QStringList{};
    // The notice comes from the tick at 180, once three minutes have passed; the second down at
    // 250 brings no second notice by the tick at 500.
    QTest::newRow("an outage of three minutes is announced once")
        << QStringList{QStringLiteral("0 down ") + down, QStringLiteral("179 tick"), QStringLiteral("180 tick"),
                       QStringLiteral("240 tick"), QStringLiteral("250 down ") + down, QStringLiteral("500 tick")}
        << QStringList{QStringLiteral("180 ") + down};
    // The second outage starts at 150, so 329 is one second early and 330 is 150 plus 180.
    QTest::newRow("a second outage is timed from its own start")
        << QStringList{QStringLiteral("0 down ") + down, QStringLiteral("100 up"), QStringLiteral("150 down ") + down,
                       QStringLiteral("250 tick"), QStringLiteral("329 tick"), QStringLiteral("330 tick")}
        << QStringList{QStringLiteral("330 ") + down};
    // The tick at 600 is 420 seconds after the notice at 180, so it stays silent; 3980 is 3800
    // seconds after it, so it goes.
    QTest::newRow("an outage told within the hour is not told again")
        << QStringList{QStringLiteral("0 down ") + down, QStringLiteral("180 tick"), QStringLiteral("200 up"),
                       QStringLiteral("300 down ") + down, QStringLiteral("600 tick"),
                       QStringLiteral("3700 up"), QStringLiteral("3800 down ") + down, QStringLiteral("3980 tick")}
        << QStringList{QStringLiteral("180 ") + down, QStringLiteral("3980 ") + down};

    QTest::newRow("the first summary goes out when the work settles")
        << QStringList{QStringLiteral("10 upload 3"), QStringLiteral("20 settle")}
        << QStringList{QStringLiteral("20 已上传 3 张图片")};
    QTest::newRow("settling with nothing uploaded tells nothing")
        << QStringList{QStringLiteral("0 settle"), QStringLiteral("400 tick")} << QStringList{};
    // The summaries at 60 and 120 fall within 300 seconds of the one sent at 0, so their 2 and 4
    // are summed to 6 and released by the tick at 300.
    QTest::newRow("summaries within five minutes are held and summed")
        << QStringList{QStringLiteral("0 upload 3"), QStringLiteral("0 settle"), QStringLiteral("60 upload 2"),
                       QStringLiteral("60 settle"), QStringLiteral("120 upload 4"), QStringLiteral("120 settle"),
                       QStringLiteral("299 tick"), QStringLiteral("300 tick"), QStringLiteral("400 tick")}
        << QStringList{QStringLiteral("0 已上传 3 张图片"), QStringLiteral("300 已上传 6 张图片")};
    // 301 is past the 300-second hold, so the second summary goes from settle itself.
    QTest::newRow("a summary after five quiet minutes goes at once")
        << QStringList{QStringLiteral("0 upload 1"), QStringLiteral("0 settle"), QStringLiteral("301 upload 1"),
                       QStringLiteral("301 settle")}
        << QStringList{QStringLiteral("0 已上传 1 张图片"), QStringLiteral("301 已上传 1 张图片")};
    // The hour rule for repeated texts does not apply to summaries.
    QTest::newRow("equal summaries are not taken for repeats")
        << QStringList{QStringLiteral("0 upload 2"), QStringLiteral("0 settle"), QStringLiteral("600 upload 2"),
                       QStringLiteral("600 settle")}
        << QStringList{QStringLiteral("0 已上传 2 张图片"), QStringLiteral("600 已上传 2 张图片")};

    // While off, nothing is kept: turning on at 400 releases nothing, and the text at 401 is not
    // taken for a repeat of the one at 0.
    QTest::newRow("turned off, nothing goes out and nothing piles up")
        << QStringList{QStringLiteral("0 off"), QStringLiteral("0 tell ") + lapsed, QStringLiteral("0 upload 5"),
                       QStringLiteral("0 settle"), QStringLiteral("0 down ") + down, QStringLiteral("200 tick"),
                       QStringLiteral("400 on"), QStringLiteral("400 tick"), QStringLiteral("401 tell ") + lapsed}
        << QStringList{QStringLiteral("401 ") + lapsed};
}

void TestNotificationPolicy::toldAsTheRulesSay()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, told);
    QCOMPARE(run(steps), told);
}

// A policy built without a clock still drops an immediate repeat and gives a summary straight from
// settled().
void TestNotificationPolicy::withoutAClockItTellsAtOnce()
{
    NotificationPolicy policy;
    QVERIFY(policy.admit(QStringLiteral("a")));
    QVERIFY(!policy.admit(QStringLiteral("a")));
    policy.addUploaded(1);
    QCOMPARE(policy.settled(), QStringLiteral("已上传 1 张图片"));
}

QTEST_GUILESS_MAIN(TestNotificationPolicy)
#include "tst_notificationpolicy.moc"
