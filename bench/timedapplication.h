#pragma once

#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QStringList>

// An application that, once told to, times every event its own thread
// delivers, by the receiver's class and the event's type, so that a stall of
// the event loop can be put down to what ran in it. Events of other threads
// pass untimed, and all of them until timing is switched on: the timing
// costs a little on every event.
class TimedApplication : public QApplication
{
public:
    TimedApplication(int &argc, char **argv);

    void setTiming(bool on) { timing = on; }
    bool notify(QObject *receiver, QEvent *event) override;

    // The kinds of event that took longest since the last call, longest
    // first, each as "12.3 ms Receiver:type ×count (longest 4.5 ms)"; the
    // record starts afresh.
    QStringList takeLongest(int kinds);

private:
    struct Spent
    {
        qint64 totalNs = 0;
        qint64 longestNs = 0;
        int count = 0;
    };
    QHash<QByteArray, Spent> spent;
    bool timing = false;
    bool inEvent = false; // an event of this thread is being timed
};
