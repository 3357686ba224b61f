/*
 * Measures event-loop stalls. start() resets the counts and the clock and runs the 1 ms timer;
 * each firing records how far it overshot its interval, and stop() takes one final reading.
 */
#include "eventloopgaps.h"

namespace {

const int TICK_MS = 1;

} // namespace

EventLoopGaps::EventLoopGaps(QObject *parent)
    : QObject(parent)
{
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(TICK_MS);
    connect(&timer, &QTimer::timeout, this, &EventLoopGaps::tick);
}

void EventLoopGaps::start()
{
    longestNs = 0;
    ticks = 0;
    clock.start();
    lastNs = 0;
    timer.start();
}

void EventLoopGaps::stop()
{
    timer.stop();
    tick();
}

void EventLoopGaps::tick()
{
    const qint64 now = clock.nsecsElapsed();
    longestNs = qMax(longestNs, now - lastNs - qint64(TICK_MS) * 1000000);
    lastNs = now;
    ++ticks;
}
