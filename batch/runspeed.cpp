/*
 * Turns a BatchRun's rates, limits and progress into one status line, and emits tick each second
 * while the run is running so the line is redrawn. The timer follows runningChanged and starts at
 * once for a run already under way. text() gathers the figures; describe, timeLeftMs and
 * timeLeftText are static, so they work on figures alone.
 */
#include "batch/runspeed.h"

#include "net/networksetup.h"
#include "net/ratelimiter.h"

#include <QStringList>
#include <QTimer>

namespace {

const int TICK_MS = 1000;
const qint64 MS_PER_SECOND = 1000;
const qint64 SECONDS_PER_MINUTE = 60;
const qint64 MINUTES_PER_HOUR = 60;

} // namespace

RunSpeed::RunSpeed(const BatchRun *run, QObject *parent)
    : QObject(parent)
    , run(run)
    , timer(new QTimer(this))
{
    timer->setInterval(TICK_MS);
    connect(timer, &QTimer::timeout, this, &RunSpeed::tick);
    connect(run, &BatchRun::runningChanged, timer, [this](bool running) {
        if (running)
            timer->start();
        else
            timer->stop();
    });
    if (run->isRunning())
        timer->start();
}

QString RunSpeed::text() const
{
    if (!run->isRunning())
        return {};
    return describe({run->uploadRate(), run->downloadRate(), run->uploadLimit(), run->downloadLimit(),
                     timeLeftMs(run->counters(), run->elapsedMs(), run->isSearching()), run->limitsScheduled()});
}

QString RunSpeed::describe(const Figures &figures)
{
    QStringList rates;
    QStringList limits;
    qint64 limit = 0;
    // A direction with no rate is left out, its limit with it, so a limit only shows beside a
    // rate. limit keeps the last one added, which is the one shown when only one is present.
    const auto add = [&](const QString &arrow, qint64 rate, qint64 rateLimit) {
        if (rate <= 0)
            return;
        rates.append(arrow + RateLimiter::rateText(rate));
        if (rateLimit <= 0)
            return;
        limits.append(arrow + RateLimiter::rateText(rateLimit));
        limit = rateLimit;
    };
    add(QStringLiteral("↑ "), figures.upRate, figures.upLimit);
    add(QStringLiteral("↓ "), figures.downRate, figures.downLimit);
    if (rates.isEmpty())
        return {};
    QString text = rates.join(QLatin1Char(' '));
    if (figures.leftMs)
        text = tr("%1，%2").arg(text, timeLeftText(*figures.leftMs));
    if (limits.isEmpty())
        return text;
    // One limit needs no arrow: the rate beside it says which way it holds.
    const QString limitText = limits.size() == 1 ? RateLimiter::rateText(limit) : limits.join(QLatin1Char(' '));
    return figures.scheduled ? tr("%1（限速 %2，按计划）").arg(text, limitText)
                             : tr("%1（限速 %2）").arg(text, limitText);
}

std::optional<qint64> RunSpeed::timeLeftMs(const BatchRun::Counters &counts, qint64 elapsedMs, bool searching)
{
    if (searching || counts.finished <= 0 || counts.finished >= counts.total)
        return std::nullopt;
    // Linear from the average so far: 20 of 100 items in 60000 ms gives 60000 × 80 / 20 = 240000
    // ms.
    return elapsedMs * (counts.total - counts.finished) / counts.finished;
}

QString RunSpeed::timeLeftText(qint64 ms)
{
    // Seconds are rounded up, to at least 1, and minutes to the nearest. 89500 ms is 90 s, which
    // is (90 + 30) / 60 = 2 minutes. 3700 s is 62 minutes, shown as 1 hour and 2 minutes.
    const qint64 seconds = qMax<qint64>(1, (ms + MS_PER_SECOND - 1) / MS_PER_SECOND);
    if (seconds < SECONDS_PER_MINUTE)
        return tr("剩余约 %n 秒", nullptr, int(seconds));
    const qint64 minutes = (seconds + SECONDS_PER_MINUTE / 2) / SECONDS_PER_MINUTE;
    if (minutes < MINUTES_PER_HOUR)
        return tr("剩余约 %n 分钟", nullptr, int(minutes));
    return tr("剩余约 %1 小时 %2 分钟").arg(minutes / MINUTES_PER_HOUR).arg(minutes % MINUTES_PER_HOUR);
}
