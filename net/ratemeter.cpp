#include "net/ratemeter.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

const qint64 MS_PER_SECOND = 1000;

} // namespace

RateMeter::RateMeter(Clock clock)
    : clock(std::move(clock))
{
    if (!this->clock) {
        QElapsedTimer timer;
        timer.start();
        this->clock = [timer] { return timer.elapsed(); };
    }
}

qint64 RateMeter::now() const
{
    return clock();
}

void RateMeter::count(qint64 bytes)
{
    if (bytes <= 0)
        return;
    const qint64 at = now();
    if (at - lastMs >= WINDOW_MS)
        firstMs = at;
    lastMs = at;
    const qint64 index = at / SLOT_MS;
    Slot &slot = history[size_t(index % SLOTS)];
    if (slot.index != index)
        slot = {index, 0};
    slot.bytes += bytes;
}

qint64 RateMeter::bytesPerSecond() const
{
    const qint64 at = now();
    const qint64 current = at / SLOT_MS;
    qint64 bytes = 0;
    for (const Slot &slot : history) {
        if (slot.index > current - SLOTS && slot.index <= current)
            bytes += slot.bytes;
    }
    if (bytes == 0)
        return 0;
    // The oldest slot still counted begins the window; a shorter history
    // begins with its first byte. A burst within one slot counts over a slot.
    const qint64 windowStart = (current - SLOTS + 1) * SLOT_MS;
    const qint64 span = std::max<qint64>(at - std::max(windowStart, firstMs), SLOT_MS);
    return bytes * MS_PER_SECOND / span;
}
