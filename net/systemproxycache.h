#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QNetworkProxyFactory>

// The system's proxy for a host, kept for KEEP_MS: each lookup blocks its
// caller (libproxy on Linux), and one per picture stalled the event loop.
// A change of the program's proxy settings replaces the cache altogether.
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
