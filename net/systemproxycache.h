#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QNetworkProxyFactory>

// The system's proxy for a host, looked up once and kept for a short while.
// Each lookup asks the system's configuration (on Linux through libproxy,
// which reads its files and hands the answer over from a thread of its own),
// and the caller waits for it: with a lookup for every picture the event
// loop waited for each. A change of the system's proxy counts after
// KEEP_MS at most; a change of the program's proxy settings replaces the
// cache altogether.
class SystemProxyCache : public QNetworkProxyFactory
{
public:
    static const int KEEP_MS;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

private:
    struct Entry
    {
        QList<QNetworkProxy> proxies;
        QDeadlineTimer until;
    };

    QMutex mutex;
    QHash<QString, Entry> entries;
};
