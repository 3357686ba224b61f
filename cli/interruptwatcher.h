#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Ctrl+C (SIGINT, SIGTERM) into a signal on the event loop, through a
// pipe the handler writes a byte to. One watcher at a time; the former
// handling comes back when it is destroyed.
class InterruptWatcher : public QObject
{
    Q_OBJECT

public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

Q_SIGNALS:
    void interrupted();

private:
    void drain();

    QSocketNotifier *notifier = nullptr;
};
