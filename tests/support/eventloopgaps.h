#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Measures how long the event loop of the thread it lives in went without a
// turn: a precise 1 ms timer notes the time between its firings, and the
// longest of them (less the timer's own interval) is the longest gap.
class EventLoopGaps : public QObject
{
    Q_OBJECT

public:
    explicit EventLoopGaps(QObject *parent = nullptr);

    void start();
    void stop();
    qint64 longestGapMs() const { return longestNs / 1000000; }
    // Turns seen since start(): a meter that never fired measured nothing.
    int turns() const { return ticks; }

private:
    void tick();

    QTimer timer;
    QElapsedTimer clock;
    qint64 lastNs = 0;
    qint64 longestNs = 0;
    int ticks = 0;
};
