/*
 * Checks two pure helpers of the run's speed display against tables of rows. describe() turns a
 * Figures value into one line of text: the up and down rates, an optional time left, and the
 * limits in force. timeLeftMs() estimates the remaining milliseconds from the run's counters and
 * the elapsed time, and timeLeftText() words that estimate. No object is built, so no application
 * object is needed either.
 */
#include "batch/runspeed.h"

#include <QTest>

namespace {

// Binary units: 1258291 bytes is 1.2 × MIB, which the rows expect as "1.2 MB/s". So KB and MB in
// the text stand for multiples of 1024.
const qint64 KIB = 1024;
const qint64 MIB = 1024 * 1024;

} // namespace

class TestRunSpeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textNamesRatesTimeLeftAndLimit_data();
    void textNamesRatesTimeLeftAndLimit();
    void timeLeftFollowsTheItemsFinished_data();
    void timeLeftFollowsTheItemsFinished();
};

void TestRunSpeed::textNamesRatesTimeLeftAndLimit_data()
{
    QTest::addColumn<qint64>("upRate");
    QTest::addColumn<qint64>("downRate");
    QTest::addColumn<qint64>("upLimit");
    QTest::addColumn<qint64>("downLimit");
    // A negative value here becomes std::nullopt in the test, so -1 means no estimate at all, not
    // zero time left.
    QTest::addColumn<qint64>("leftMs"); // -1: not known
    QTest::addColumn<QString>("text");

    // With both rates at zero the text is empty, even when a time left (90000 ms) or an upload
    // limit is known.
    QTest::newRow("nothing moves") << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(90000) << QString();
    QTest::newRow("nothing moves under a limit")
        << qint64(0) << qint64(0) << 500 * KIB << qint64(0) << qint64(-1) << QString();
    QTest::newRow("upload") << qint64(1258291) << qint64(0) << qint64(0) << qint64(0) << qint64(-1)
                            << QStringLiteral("↑ 1.2 MB/s");
    // 120000 ms is exactly two minutes, so it is shown in minutes. Both directions share one line,
    // up first.
    QTest::newRow("both ways, time left")
        << qint64(1258291) << 300 * KIB << qint64(0) << qint64(0) << qint64(120000)
        << QStringLiteral("↑ 1.2 MB/s ↓ 300 KB/s，剩余约 2 分钟");
    // 42300 ms is shown as 43 seconds, so partial seconds round up. The limit comes last, in
    // brackets.
    QTest::newRow("upload under its limit") << 498 * KIB << qint64(0) << 500 * KIB << qint64(0) << qint64(42300)
                                            << QStringLiteral("↑ 498 KB/s，剩余约 43 秒（限速 500 KB/s）");
    // The upload limit is set but no upload is moving, so only the download limit is named, and
    // without an arrow. When both directions run, each limit gets its own arrow.
    QTest::newRow("download under its limit, the upload's not in use")
        << qint64(0) << MIB << 500 * KIB << MIB << qint64(-1) << QStringLiteral("↓ 1 MB/s（限速 1 MB/s）");
    QTest::newRow("both ways under their limits")
        << 400 * KIB << 2 * MIB << 500 * KIB << 2 * MIB << qint64(-1)
        << QStringLiteral("↑ 400 KB/s ↓ 2 MB/s（限速 ↑ 500 KB/s ↓ 2 MB/s）");
}

void TestRunSpeed::textNamesRatesTimeLeftAndLimit()
{
    QFETCH(qint64, upRate);
    QFETCH(qint64, downRate);
    QFETCH(qint64, upLimit);
    QFETCH(qint64, downLimit);
    QFETCH(qint64, leftMs);
    QFETCH(QString, text);

    // The aggregate's order is up rate, down rate, up limit, down limit, time left.
    RunSpeed::Figures figures{upRate, downRate, upLimit, downLimit, std::nullopt};
    if (leftMs >= 0)
        figures.leftMs = leftMs;
    QCOMPARE(RunSpeed::describe(figures), text);
}

void TestRunSpeed::timeLeftFollowsTheItemsFinished_data()
{
    QTest::addColumn<int>("finished");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("searching");
    QTest::addColumn<QString>("text"); // empty: none

    // Any of these three gives no estimate: nothing finished to measure from, the search for items
    // still going on, or nothing left to do.
    QTest::newRow("none finished yet") << 0 << 10 << qint64(5000) << false << QString();
    QTest::newRow("still searching") << 5 << 10 << qint64(5000) << true << QString();
    QTest::newRow("all finished") << 10 << 10 << qint64(5000) << false << QString();
    // 3 items in 30000 ms is 10 s each. One item is left, so 10 s remain.
    QTest::newRow("seconds") << 3 << 4 << qint64(30000) << false << QStringLiteral("剩余约 10 秒");
    // 100000 ms over 999 items is about 100 ms per item, and one item is left. It is still shown
    // as one second, never as zero.
    QTest::newRow("under a second") << 999 << 1000 << qint64(100000) << false << QStringLiteral("剩余约 1 秒");
    // 30 s per item, with 4 items left, gives 120 s: 2 minutes.
    QTest::newRow("minutes") << 1 << 5 << qint64(30000) << false << QStringLiteral("剩余约 2 分钟");
    // 6 s per item, with 990 items left, gives 5940 s. That is 99 minutes, shown as 1 hour 39
    // minutes.
    QTest::newRow("hours") << 10 << 1000 << qint64(60000) << false << QStringLiteral("剩余约 1 小时 39 分钟");
}

void TestRunSpeed::timeLeftFollowsTheItemsFinished()
{
    QFETCH(int, finished);
    QFETCH(int, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, searching);
    QFETCH(QString, text);

    // Only finished and total are set; the other counters keep their defaults.
    BatchRun::Counters counts;
    counts.finished = finished;
    counts.total = total;
    const std::optional<qint64> left = RunSpeed::timeLeftMs(counts, elapsedMs, searching);
    // No estimate is compared as an empty string, matching the rows' empty text.
    QCOMPARE(left ? RunSpeed::timeLeftText(*left) : QString(), text);
}

QTEST_APPLESS_MAIN(TestRunSpeed)
#include "tst_runspeed.moc"
