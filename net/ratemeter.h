#pragma once

#include <QtGlobal>

#include <array>
#include <functional>

// How fast bytes move one way just now: an average over the last few seconds
// in quarter-second slots, or since the first byte while younger than that, so
// that a transfer just begun shows its pace.
class RateMeter
{
public:
    // Milliseconds on a steady clock; tests hand in their own.
    using Clock = std::function<qint64()>;

    static constexpr int SLOT_MS = 250;
    static constexpr int SLOTS = 12;
    static constexpr int WINDOW_MS = SLOT_MS * SLOTS;

    explicit RateMeter(Clock clock = {});

    void count(qint64 bytes);
    // Bytes a second over the window; 0 when nothing moved in it.
    qint64 bytesPerSecond() const;
    bool isMoving() const { return bytesPerSecond() > 0; }

private:
    struct Slot
    {
        qint64 index = -1;
        qint64 bytes = 0;
    };

    qint64 now() const;

    Clock clock;
    std::array<Slot, SLOTS> history;
    qint64 firstMs = 0;  // the first byte since the meter was last idle for a whole window
    qint64 lastMs = -WINDOW_MS;
};
