// The shared share of bandwidth: what it grants, and that it wakes nobody,
// and keeps no timer going, when there is no limit.

#include "net/ratelimiter.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestRateLimiter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutALimitEverythingPassesAndNothingTicks();
    void underALimitTheShareComesBackWithTime();
};

void TestRateLimiter::withoutALimitEverythingPassesAndNothingTicks()
{
    RateLimiter limiter;
    QSignalSpy available(&limiter, &RateLimiter::available);
    limiter.setRate(0);
    QCOMPARE(limiter.take(10 * 1024 * 1024), 10 * 1024 * 1024);
    // Whoever waited under a limit hears once that it is lifted; then all is quiet.
    QVERIFY(available.wait());
    auto *timer = limiter.findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
}

void TestRateLimiter::underALimitTheShareComesBackWithTime()
{
    RateLimiter limiter;
    limiter.setRate(100 * 1024);
    QSignalSpy available(&limiter, &RateLimiter::available);
    // Nothing saved up at first: a waiting transfer hears when there is.
    QCOMPARE(limiter.take(64 * 1024), 0);
    QVERIFY(available.wait());
    const qint64 granted = limiter.take(64 * 1024);
    QVERIFY2(granted > 0 && granted <= 16 * 1024, qPrintable(QString::number(granted)));
}

QTEST_GUILESS_MAIN(TestRateLimiter)

#include "tst_ratelimiter.moc"
