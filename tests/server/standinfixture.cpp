#include "standinfixture.h"

#include "server/demodata.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSignalSpy>

namespace {

// Upper bound for one exchange; if it passes, finish goes on with whatever the reply holds at that
// moment.
const int EXCHANGE_TIMEOUT_MS = 10000;

} // namespace

bool StandInFixture::start(bool seedDemo)
{
    if (!dataDir.isValid())
        return false;
    standIn = std::make_unique<StandInServer>(ServerOptions::compiledDefaults());
    // A data folder the server cannot open makes start fail before anything listens.
    if (!standIn->openData(dataDir.path()))
        return false;
    if (seedDemo && !seedDemoData(standIn->siteStore(), standIn->objectStore(), samplesFolder()))
        return false;
    // Port 0 asks the system for a free port; a result of 0 means listening failed, and start then
    // returns false.
    listeningPort = standIn->listen(QHostAddress::LocalHost, 0);
    // Manual redirects keep a 3xx answer as the test's result instead of following it to another
    // address.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), listeningPort));
    return listeningPort != 0;
}

QByteArray StandInFixture::proxyUrl() const
{
    return "http://127.0.0.1:" + QByteArray::number(listeningPort);
}

QString StandInFixture::samplesFolder() const
{
    return dataDir.filePath(QStringLiteral("samples"));
}

StandInFixture::Answer StandInFixture::get(const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request{QUrl(url)};
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    return finish(manager.get(request));
}

StandInFixture::Answer StandInFixture::post(const QString &url, const QByteArray &body,
                                            const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    return finish(manager.post(request, body));
}

StandInFixture::Answer StandInFixture::finish(QNetworkReply *reply)
{
    // A reply that has already finished will not emit finished again, so the wait is skipped for
    // it.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(EXCHANGE_TIMEOUT_MS);
    Answer answer;
    answer.error = reply->error();
    // The status is 0 when no HTTP answer came, for example when the connection was dropped.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.contentRange = reply->rawHeader("Content-Range");
    answer.body = reply->readAll();
    // The reply is freed at a later event loop turn, after its body has been read into the answer.
    reply->deleteLater();
    return answer;
}
