#pragma once

#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QStringList>

// An application that times every event its own thread delivers, by the
// receiver's class and the event's type, so that a stall of the event loop
// can be put down to what ran in it. Events of other threads pass untimed.
class TimedApplication : public QApplication
{
public:
    TimedApplication(int &argc, char **argv);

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
    int depth = 0; // events sent from inside an event count with the outer one
};
