// The timetable of limits: which entries it takes and which it names as
// malformed, the text it writes back, and what holds at a moment, across
// days, midnight and the week's end.

#include "net/bandwidthschedule.h"

#include <QTest>

namespace {

// 2024-01-01 was a Monday.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    // Day counts from Monday, so day 5 is Saturday, 6 is Sunday and 7 the next Monday.
    return QDateTime(QDate(2024, 1, 1).addDays(day), QTime(hour, minute, second));
}

// Entries without a day hold on every day. In "512K:2M" the first figure is the upward rate and
// the second the downward one. The Saturday entry replaces the daily ones for that day.
const QString EXAMPLE = QStringLiteral("08:00,512K 12:00,off 13:00,512K:2M 19:00,unlimited Sat-00:00,unlimited");

} // namespace

class TestBandwidthSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEntriesAndWritesThemBack_data();
    void readsEntriesAndWritesThemBack();
    void malformedEntryIsNamed_data();
    void malformedEntryIsNamed();
    void entryHoldsUntilTheNextInTheWeek_data();
    void entryHoldsUntilTheNextInTheWeek();
};

void TestBandwidthSchedule::readsEntriesAndWritesThemBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::newRow("the example") << EXAMPLE << EXAMPLE;
    QTest::newRow("empty") << QString() << QString();
    // Spaces, tabs and newlines all separate entries, and they are written back joined by single
    // spaces.
    QTest::newRow("blanks of any kind between entries")
        << QStringLiteral("  Mon-08:00,1M\t\nFri-23:59,off  ") << QStringLiteral("Mon-08:00,1M Fri-23:59,off");
    // Normalised on writing: "8:00" becomes "08:00", 1024 bytes become "1K", 0.5M becomes 512K, a
    // zero figure stays "0", and day and keywords take a fixed case.
    QTest::newRow("short hour, any case, rates as --limit-rate reads them")
        << QStringLiteral("8:00,1024 sun-7:30,UNLIMITED 09:15,0.5M:0 10:00,OFF")
        << QStringLiteral("08:00,1K Sun-07:30,unlimited 09:15,512K:0 10:00,off");
    // Equal upward and downward figures collapse into one.
    QTest::newRow("one figure for both ways") << QStringLiteral("06:00,2M:2M") << QStringLiteral("06:00,2M");
}

// Parsing the written text again gives the same text, so writing is stable.
void TestBandwidthSchedule::readsEntriesAndWritesThemBack()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    const std::optional<BandwidthSchedule> schedule = BandwidthSchedule::parse(text);
    QVERIFY(schedule);
    QCOMPARE(schedule->text(), written);
    QCOMPARE(BandwidthSchedule::parse(written)->text(), written);
}

// The second column is the exact entry the parser must name.
void TestBandwidthSchedule::malformedEntryIsNamed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bad");
    QTest::newRow("hour 24") << QStringLiteral("08:00,1M 24:00,off") << QStringLiteral("24:00,off");
    QTest::newRow("minute 60") << QStringLiteral("08:60,1M") << QStringLiteral("08:60,1M");
    QTest::newRow("unknown day") << QStringLiteral("Mon-08:00,1M Xyz-09:00,off") << QStringLiteral("Xyz-09:00,off");
    QTest::newRow("no rate") << QStringLiteral("08:00") << QStringLiteral("08:00");
    QTest::newRow("rate unknown") << QStringLiteral("08:00,fast") << QStringLiteral("08:00,fast");
    QTest::newRow("three figures") << QStringLiteral("08:00,1M:2M:3M") << QStringLiteral("08:00,1M:2M:3M");
    QTest::newRow("negative") << QStringLiteral("08:00,-1M") << QStringLiteral("08:00,-1M");
    // The blank splits the entry, so only the piece before it, "08:00,", is named.
    QTest::newRow("blank inside an entry") << QStringLiteral("08:00, 1M") << QStringLiteral("08:00,");
}

void TestBandwidthSchedule::malformedEntryIsNamed()
{
    QFETCH(QString, text);
    QFETCH(QString, bad);
    QString named;
    // Parsing fails and reports the offending entry through the out parameter.
    QVERIFY(!BandwidthSchedule::parse(text, &named));
    QCOMPARE(named, bad);
}

void TestBandwidthSchedule::entryHoldsUntilTheNextInTheWeek_data()
{
    using Kind = BandwidthSchedule::Rate::Kind;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("up");
    QTest::addColumn<qint64>("down");
    QTest::addColumn<QDateTime>("until");
    // 512K is 524288 bytes and 2M is 2097152; K and M are powers of 1024.
    const qint64 k512 = 512 * 1024;
    const qint64 m2 = 2 * 1024 * 1024;
    // An entry holds from its own minute until the next entry's, here Monday noon.
    QTest::newRow("at its first minute") << EXAMPLE << at(0, 8, 0) << int(Kind::Limited) << k512 << k512 << at(0, 12, 0);
    QTest::newRow("a second before the next") << EXAMPLE << at(0, 11, 59, 59) << int(Kind::Limited) << k512 << k512
                                              << at(0, 12, 0);
    QTest::newRow("off at noon") << EXAMPLE << at(2, 12, 30) << int(Kind::Off) << 0LL << 0LL << at(2, 13, 0);
    // Thursday 14:00 falls under 13:00,512K:2M: 512K up, 2M down, until 19:00.
    QTest::newRow("each way its own") << EXAMPLE << at(3, 14, 0) << int(Kind::Limited) << k512 << m2 << at(3, 19, 0);
    // The evening's entry holds past midnight until the next morning's.
    QTest::newRow("across midnight") << EXAMPLE << at(1, 2, 0) << int(Kind::Unlimited) << 0LL << 0LL << at(1, 8, 0);
    // Monday 07:59 is before any entry this week, so Sunday's 19:00 unlimited carries over until
    // 08:00.
    QTest::newRow("before the week's first entry: the week's last")
        << EXAMPLE << at(0, 7, 59) << int(Kind::Unlimited) << 0LL << 0LL << at(0, 8, 0);
    // A day with entries of its own keeps only those: Saturday is free all
    // day, and Sunday morning still carries Saturday's entry.
    QTest::newRow("Saturday's own entry all day") << EXAMPLE << at(5, 12, 30) << int(Kind::Unlimited) << 0LL << 0LL
                                                   << at(6, 8, 0);
    QTest::newRow("Sunday back to every day") << EXAMPLE << at(6, 12, 30) << int(Kind::Off) << 0LL << 0LL << at(6, 13, 0);
    // From Sunday evening to Monday morning: over the week's end.
    QTest::newRow("over the week's end") << EXAMPLE << at(6, 23, 0) << int(Kind::Unlimited) << 0LL << 0LL
                                         << at(7, 8, 0);
    // Friday 20:00 is under Fri-18:00,off, which holds until the following Monday 09:00.
    QTest::newRow("day entries only") << QStringLiteral("Mon-09:00,1M Fri-18:00,off") << at(4, 20, 0) << int(Kind::Off)
                                      << 0LL << 0LL << at(7, 9, 0);
    // With a single entry nothing follows it, so until is a null QDateTime.
    QTest::newRow("one entry never changes") << QStringLiteral("10:00,1M") << at(3, 3, 3) << int(Kind::Limited)
                                             << qint64(1024 * 1024) << qint64(1024 * 1024) << QDateTime();
}

void TestBandwidthSchedule::entryHoldsUntilTheNextInTheWeek()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, moment);
    QFETCH(int, kind);
    QFETCH(qint64, up);
    QFETCH(qint64, down);
    QFETCH(QDateTime, until);
    const std::optional<BandwidthSchedule::InForce> inForce = BandwidthSchedule::parse(text)->at(moment);
    QVERIFY(inForce);
    QCOMPARE(int(inForce->rate.kind), kind);
    // Rates are compared only for Limited; the zeros in the Off and Unlimited rows go unchecked.
    if (inForce->rate.kind == BandwidthSchedule::Rate::Kind::Limited) {
        QCOMPARE(inForce->rate.up, up);
        QCOMPARE(inForce->rate.down, down);
    }
    QCOMPARE(inForce->until, until);
    // A schedule with no entries has nothing in force at any moment.
    QVERIFY(!BandwidthSchedule().at(moment));
}

QTEST_GUILESS_MAIN(TestBandwidthSchedule)

#include "tst_bandwidthschedule.moc"
