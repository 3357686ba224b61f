#include "storage/downloadreply.h"

#include "net/ratelimiter.h"
#include "storage/partfile.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

namespace {

const int HTTP_PARTIAL_CONTENT = 206;
const int HTTP_RANGE_NOT_SATISFIABLE = 416;
const int HTTP_FIRST_ERROR_STATUS = 400;
// Bytes one download may hold before the network layer waits for the part
// file; small enough that a batch of concurrent downloads stays flat in memory.
const qint64 DOWNLOAD_BUFFER_SIZE = 128 * 1024;
// The most bytes handed to the part file as one chunk. Where the reply's
// buffer is not bounded (through a proxy's socket engine) it can hold
// megabytes at once; in pieces of this size they pass through blocks the
// heap keeps for reuse instead of memory mapped afresh for each.
const qint64 MOST_CHUNK_BYTES = 512 * 1024;

const QNetworkRequest::Attribute COPIED_ATTRIBUTES[] = {
    QNetworkRequest::HttpStatusCodeAttribute,    QNetworkRequest::HttpReasonPhraseAttribute,
    QNetworkRequest::RedirectionTargetAttribute, QNetworkRequest::ConnectionEncryptedAttribute,
    QNetworkRequest::SourceIsFromCacheAttribute, QNetworkRequest::Http2WasUsedAttribute,
};

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The first byte a 206 answer holds ("Content-Range: bytes 100-199/200"), or
// -1 when it names none.
qint64 rangeStart(const QNetworkReply *reply)
{
    const QByteArray range = reply->rawHeader("Content-Range").trimmed();
    if (!range.startsWith("bytes "))
        return -1;
    const qsizetype dash = range.indexOf('-');
    bool ok = false;
    const qint64 start = range.mid(6, dash - 6).trimmed().toLongLong(&ok);
    return ok && dash > 0 ? start : -1;
}

// Whether Qt reaches the host through a socket engine of its own for the
// proxy: a SOCKS5 proxy, or an HTTP proxy's tunnel to an https:// host. The
// proxy is found as the reply's manager finds it.
bool throughProxyEngine(const QNetworkReply *reply)
{
    const QNetworkAccessManager *manager = reply->manager();
    const QNetworkProxyQuery query(reply->url());
    QList<QNetworkProxy> proxies;
    if (manager->proxyFactory())
        proxies = manager->proxyFactory()->queryProxy(query);
    else if (manager->proxy().type() != QNetworkProxy::DefaultProxy)
        proxies = {manager->proxy()};
    else
        proxies = QNetworkProxyFactory::proxyForQuery(query);
    if (proxies.isEmpty())
        return false;
    const QNetworkProxy::ProxyType type = proxies.first().type();
    return type == QNetworkProxy::Socks5Proxy
        || (type == QNetworkProxy::HttpProxy && reply->url().scheme() == QLatin1String("https"));
}

} // namespace

DownloadReply::DownloadReply(Opener open, PartFile *file, const QString &expectedMd5, RateLimiter *limiter,
                             RateMeter *meter, QObject *parent)
    : QNetworkReply(parent)
    , open(std::move(open))
    , file(file)
    , expectedMd5(expectedMd5)
    , limiter(limiter)
    , meter(meter)
{
    QNetworkReply::open(QIODevice::ReadOnly);
    file->setParent(this);
    connect(file, &PartFile::drained, this, &DownloadReply::store);
    connect(file, &PartFile::written, this, &DownloadReply::fileWritten);
    connect(file, &PartFile::writeFailed, this, &DownloadReply::fail);
    connect(limiter, &RateLimiter::available, this, &DownloadReply::store);
    send(file->resumeOffset());
}

void DownloadReply::abort()
{
    if (isFinished())
        return;
    completed = true;
    if (network) {
        network->disconnect(this);
        network->abort();
    }
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    setFinished(true);
    Q_EMIT finished();
}

qint64 DownloadReply::readData(char *, qint64)
{
    return -1;
}

void DownloadReply::send(qint64 from)
{
    if (network) {
        network->disconnect(this);
        network->abort();
        network->deleteLater();
    }
    offset = from;
    begun = false;
    continued = false;
    networkDone = false;
    network = open(offset);
    network->setParent(this);
    // Without a read limit the network thread hands the body over faster than
    // it is written out, and the backlog of a whole batch piles up in memory.
    // Not through a proxy's socket engine, though: once the reads above it
    // were held back, bytes the engine has already taken in can stay there
    // unannounced, and the download waits for them until it times out (always
    // behind SOCKS5, now and then through a tunnel). There a download takes
    // what arrives, and the download limit paces only what is written.
    if (!throughProxyEngine(network))
        network->setReadBufferSize(DOWNLOAD_BUFFER_SIZE);
    connect(network, &QNetworkReply::readyRead, this, &DownloadReply::store);
    connect(network, &QNetworkReply::finished, this, &DownloadReply::networkFinished);
}

bool DownloadReply::isErrorPage() const
{
    return statusOf(network) >= HTTP_FIRST_ERROR_STATUS;
}

bool DownloadReply::beginFile()
{
    begun = true;
    // A host that ignores the range sends the whole picture (200): the kept
    // bytes go. Any other range than the one asked for is not to be joined.
    if (offset > 0 && statusOf(network) == HTTP_PARTIAL_CONTENT) {
        if (rangeStart(network) != offset) {
            startOver();
            return false;
        }
        continued = true;
    }
    if (!file->begin(continued)) {
        fail();
        return false;
    }
    return true;
}

void DownloadReply::store()
{
    if (!network || networkDone || completed)
        return;
    // The error page of a refused request is discarded unread (the refusal
    // itself only shows when the reply finishes).
    if (isErrorPage()) {
        network->skip(network->bytesAvailable());
        return;
    }
    if (network->bytesAvailable() == 0 || (!begun && !beginFile()))
        return;
    // The download's share of what has arrived goes on to the part file; the
    // rest waits in the reply (whose buffer is bounded, so the network layer
    // waits too) until the limiter has more, or the part file has caught up.
    while (network->bytesAvailable() > 0 && !file->isBacklogged() && !file->hasFailed()) {
        const qint64 available = qMin(network->bytesAvailable(), MOST_CHUNK_BYTES);
        const qint64 share = limiter->take(available);
        if (share == 0)
            break;
        meter->count(share);
        // A reply that holds one block hands it over uncopied when asked for
        // exactly its size; readAll() would copy it.
        file->append(network->read(share));
    }
}

void DownloadReply::networkFinished()
{
    networkDone = true;
    if (offset > 0 && statusOf(network) == HTTP_RANGE_NOT_SATISFIABLE) {
        startOver();
        return;
    }
    if (!isErrorPage()) {
        // What arrived before a dropped connection is the picture's too: a
        // kept part holds as much of it as there is.
        // A reply that timed out or was aborted is closed, with nothing to read.
        const bool readable = network->isOpen() && network->bytesAvailable() > 0;
        if ((network->error() == NoError || readable) && !begun && !beginFile())
            return;
        if (begun && readable && !file->hasFailed()) {
            limiter->charge(network->bytesAvailable());
            meter->count(network->bytesAvailable());
            // In chunks no larger than store() hands on.
            while (network->bytesAvailable() > 0)
                file->append(network->read(qMin(network->bytesAvailable(), MOST_CHUNK_BYTES)));
        }
    }
    if (begun) {
        // Nothing more goes over the wire for this picture unless a continued
        // part turns out wrong: the place it held is free while the last
        // bytes are written and checked.
        if (!continued)
            Q_EMIT readChannelFinished();
        file->finish();
    } else {
        complete();
    }
}

void DownloadReply::fileWritten()
{
    if (completed || !networkDone)
        return;
    // The kept bytes were not the beginning of this picture.
    const bool answered = network->error() == NoError && !isErrorPage();
    if (answered && continued && !localFailure && !file->hasFailed() && !expectedMd5.isEmpty()
        && file->writtenMd5().compare(expectedMd5, Qt::CaseInsensitive) != 0) {
        startOver();
        return;
    }
    complete();
}

void DownloadReply::startOver()
{
    file->discard();
    send(0);
}

void DownloadReply::fail()
{
    if (localFailure || completed)
        return;
    localFailure = true;
    // A picture that cannot be stored is not worth fetching further.
    if (!networkDone) {
        network->disconnect(this);
        network->abort();
        networkDone = true;
    }
    if (begun)
        file->finish();
    else
        complete();
}

void DownloadReply::complete()
{
    if (completed)
        return;
    completed = true;
    setUrl(network->url());
    setRequest(network->request());
    setOperation(network->operation());
    setError(network->error(), network->errorString());
    for (const QNetworkRequest::Attribute attribute : COPIED_ATTRIBUTES)
        setAttribute(attribute, network->attribute(attribute));
    // What the network set-up notes on a reply (a certificate's errors).
    const QList<QByteArray> names = network->dynamicPropertyNames();
    for (const QByteArray &name : names)
        setProperty(name.constData(), network->property(name.constData()));
    setFinished(true);
    Q_EMIT finished();
}
