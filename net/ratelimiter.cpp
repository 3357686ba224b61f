#include "net/ratelimiter.h"

#include <QTimer>

#include <algorithm>

namespace {

const qint64 KIB = 1024;
const qint64 MIB = 1024 * 1024;
const double MS_PER_SECOND = 1000.0;
// How often a transfer that waits for its share looks again.
const int WAKE_INTERVAL_MS = 20;
// The most a quiet moment saves up: a tenth of a second's share, so that the
// rate holds over any second, but never less than one read of the network layer.
const int BURST_DIVISOR = 10;
const double MIN_BURST = 16 * 1024;

} // namespace

RateLimiter::RateLimiter(QObject *parent)
    : QObject(parent)
    , wakeTimer(new QTimer(this))
{
    wakeTimer->setSingleShot(true);
    wakeTimer->setTimerType(Qt::PreciseTimer);
    wakeTimer->setInterval(WAKE_INTERVAL_MS);
    connect(wakeTimer, &QTimer::timeout, this, [this] {
        // Without a limit everyone goes on, and nobody waits to be woken again.
        if (!isLimited()) {
            Q_EMIT available();
            return;
        }
        refill();
        if (tokens >= 1)
            Q_EMIT available();
        else
            wakeLater();
    });
}

void RateLimiter::setRate(qint64 rate)
{
    bytesPerSecond = std::max<qint64>(rate, 0);
    tokens = 0;
    clock.start();
    // Whoever waited for a share under the old rate goes on.
    wakeLater();
}

void RateLimiter::refill()
{
    const qint64 elapsed = clock.restart();
    const double burst = std::max(double(bytesPerSecond) / BURST_DIVISOR, MIN_BURST);
    tokens = std::min(tokens + double(bytesPerSecond) * double(elapsed) / MS_PER_SECOND, burst);
}

qint64 RateLimiter::take(qint64 wanted)
{
    if (wanted <= 0)
        return 0;
    if (!isLimited()) {
        passed.count(wanted);
        return wanted;
    }
    refill();
    const qint64 granted = std::min<qint64>(wanted, qint64(tokens > 0 ? tokens : 0));
    tokens -= double(granted);
    passed.count(granted);
    // Whoever got less than they wanted hears when there is more.
    if (granted < wanted)
        wakeLater();
    return granted;
}

void RateLimiter::charge(qint64 bytes)
{
    passed.count(bytes);
    if (isLimited())
        tokens -= double(bytes);
}

void RateLimiter::wakeLater()
{
    if (!wakeTimer->isActive())
        wakeTimer->start();
}

std::optional<qint64> RateLimiter::parseRate(const QString &text)
{
    QString digits = text.trimmed();
    qint64 unit = 1;
    if (digits.endsWith(QLatin1Char('K'), Qt::CaseInsensitive))
        unit = KIB;
    else if (digits.endsWith(QLatin1Char('M'), Qt::CaseInsensitive))
        unit = MIB;
    if (unit != 1)
        digits.chop(1);
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (!ok || value < 0 || digits.isEmpty() || !digits.at(0).isDigit())
        return std::nullopt;
    return qint64(value * double(unit));
}

QString RateLimiter::rateText(qint64 bytesPerSecond)
{
    if (bytesPerSecond >= MIB && bytesPerSecond % MIB == 0)
        return QString::number(bytesPerSecond / MIB) + QStringLiteral(" MB/s");
    if (bytesPerSecond >= MIB)
        return QString::number(double(bytesPerSecond) / double(MIB), 'f', 1) + QStringLiteral(" MB/s");
    return QString::number((bytesPerSecond + KIB / 2) / KIB) + QStringLiteral(" KB/s");
}
