#include "net/systemproxycache.h"

#include <QMutexLocker>

namespace {

// Hosts looked up within KEEP_MS: more are dropped, expired ones first.
const qsizetype MOST_ENTRIES = 64;

QString keyOf(const QNetworkProxyQuery &query)
{
    return QString::number(int(query.queryType())) + QLatin1Char(' ') + query.protocolTag() + QLatin1Char(' ')
        + query.peerHostName() + QLatin1Char(' ') + QString::number(query.peerPort());
}

} // namespace

const int SystemProxyCache::KEEP_MS = 10 * 1000;

QList<QNetworkProxy> SystemProxyCache::queryProxy(const QNetworkProxyQuery &query)
{
    const QString key = keyOf(query);
    {
        QMutexLocker lock(&mutex);
        const auto found = entries.constFind(key);
        if (found != entries.cend() && !found->until.hasExpired())
            return found->proxies;
    }
    // Not under the lock: a lookup may take a while, and another host need
    // not wait for it.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(query);
    QMutexLocker lock(&mutex);
    if (entries.size() >= MOST_ENTRIES) {
        entries.removeIf([](const QHash<QString, Entry>::iterator it) { return it->until.hasExpired(); });
        if (entries.size() >= MOST_ENTRIES)
            entries.clear();
    }
    entries.insert(key, Entry{proxies, QDeadlineTimer(KEEP_MS)});
    return proxies;
}
