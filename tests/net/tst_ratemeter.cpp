#include "net/ratemeter.h"

#include <QTest>

#include <utility>

namespace {

const qint64 KIB = 1024;

using Step = std::pair<qint64, qint64>; // at ms, bytes counted then

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestRateMeter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rateIsTheMovingAverageOfTheLastSeconds_data();
    void rateIsTheMovingAverageOfTheLastSeconds();
    void meterThatWasIdleStartsAfresh();
};

void TestRateMeter::rateIsTheMovingAverageOfTheLastSeconds_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<qint64>("readAtMs");
    QTest::addColumn<qint64>("bytesPerSecond");

    QList<Step> steady;
    for (qint64 ms = 0; ms <= 10000; ms += 100)
        steady.append({ms, 10 * KIB}); // 100 KiB a second
    // The window read at 10,000 ms holds its last eleven slots and the
    // current one: from 7,250 ms on, 2,750 ms with 28 of the steps.
    QTest::newRow("nothing counted") << QList<Step>{} << qint64(5000) << qint64(0);
    QTest::newRow("steady pace") << steady << qint64(10000) << 28 * 10 * KIB * 1000 / 2750;
    QList<Step> faster = steady;
    for (qint64 ms = 9000; ms <= 10000; ms += 100)
        faster.append({ms, 10 * KIB});
    QTest::newRow("faster in the last second") << faster << qint64(10000) << (28 + 11) * 10 * KIB * 1000 / 2750;
    // Half a second after the first byte: averaged over that half second.
    QTest::newRow("just begun") << QList<Step>{{1000, 50 * KIB}, {1500, 50 * KIB}} << qint64(1500) << 200 * KIB;
    // A burst within a moment counts over a quarter second, not as a spike.
    QTest::newRow("one burst") << QList<Step>{{2000, 100 * KIB}} << qint64(2010) << 400 * KIB;
    // Moves out of the window once its slot is older than three seconds.
    QTest::newRow("stopped long ago") << steady << qint64(13300) << qint64(0);
    QTest::newRow("stopped a second ago") << steady << qint64(11000) << 18 * 10 * KIB * 1000 / 2750;
}

void TestRateMeter::rateIsTheMovingAverageOfTheLastSeconds()
{
    QFETCH(QList<Step>, steps);
    QFETCH(qint64, readAtMs);
    QFETCH(qint64, bytesPerSecond);

    qint64 now = 0;
    RateMeter meter([&now] { return now; });
    for (const Step &step : std::as_const(steps)) {
        now = step.first;
        meter.count(step.second);
    }
    now = readAtMs;
    QCOMPARE(meter.bytesPerSecond(), bytesPerSecond);
    QCOMPARE(meter.isMoving(), bytesPerSecond > 0);
}

void TestRateMeter::meterThatWasIdleStartsAfresh()
{
    qint64 now = 0;
    RateMeter meter([&now] { return now; });
    for (; now < 3000; now += 100)
        meter.count(KIB);
    now = 20000;
    QCOMPARE(meter.bytesPerSecond(), qint64(0));
    // After the pause the new bytes are averaged over their own half second,
    // not over a window that began in the pause.
    meter.count(64 * KIB);
    now = 20500;
    meter.count(64 * KIB);
    QCOMPARE(meter.bytesPerSecond(), 256 * KIB);
}

QTEST_APPLESS_MAIN(TestRateMeter)
#include "tst_ratemeter.moc"
