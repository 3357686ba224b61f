/*
 * Serves the site, the bucket and the picture host from one HTTP server, choosing the handler by
 * the Host header. It also injects faults driven by ServerOptions: random drops, random 500
 * answers, a cut-short first answer per object and a delay before sending. Requests can be logged
 * to a file. openData() must succeed before requests arrive, because dispatch() and objectStore()
 * dereference the objects, site and bucket it creates.
 */
#include "server/standinserver.h"

#include "server/osserror.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

const char DATABASE_FILE[] = "site.db";
const char OBJECTS_FOLDER[] = "objects";

// Lowercases the host and strips a port after the last colon, unless the host ends in "]". A
// bracketed IPv6 literal without a port would otherwise lose its tail. "Example.com:8080" gives
// "example.com", "[::1]:80" gives "[::1]", and "[::1]" stays whole.
QString requestHost(const QHttpServerRequest &request)
{
    QString host = QString::fromUtf8(request.value("host")).toLower();
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && !host.endsWith(QLatin1Char(']')))
        host.truncate(colon);
    return host;
}

QByteArray methodName(const QHttpServerRequest &request)
{
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Post: return "POST";
    // Any other method becomes "OTHER", which every host in dispatch() then refuses.
    default: return "OTHER";
    }
}

bool chance(double share)
{
    // A share of 0 or less never fires and draws no number. A share of 0.25 fires on about a
    // quarter of calls, and 1 or more on every call.
    return share > 0 && QRandomGenerator::global()->generateDouble() < share;
}

} // namespace

StandInServer::StandInServer(const ServerOptions &options, QObject *parent)
    : QAbstractHttpServer(parent)
    , serverOptions(options)
{
}

bool StandInServer::openData(const QString &dataFolder)
{
    if (!QDir().mkpath(dataFolder)) {
        lastError = QStringLiteral("cannot create %1").arg(dataFolder);
        return false;
    }
    // If opening the database fails, the services stay null and the server must not be used.
    if (!store.open(QDir(dataFolder).filePath(QLatin1String(DATABASE_FILE)))) {
        lastError = store.errorString();
        return false;
    }
    objects = std::make_unique<ObjectStore>(QDir(dataFolder).filePath(QLatin1String(OBJECTS_FOLDER)));
    site = std::make_unique<SiteApi>(serverOptions, store);
    bucket = std::make_unique<BucketService>(serverOptions, *objects);
    return true;
}

bool StandInServer::logRequestsTo(const QString &file)
{
    auto log = std::make_unique<QFile>(file);
    // The log is unbuffered, so each line reaches the file as soon as it is written.
    if (!log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        lastError = QStringLiteral("cannot write %1").arg(file);
        return false;
    }
    requestLog = std::move(log);
    return true;
}

quint16 StandInServer::listenTls(const QHostAddress &address, quint16 port, const QString &certificateFile,
                                 const QString &keyFile)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    QFile keyData(keyFile);
    // The key is read as RSA only; a key of another type comes out null and is refused with the
    // certificate.
    const QSslKey key = keyData.open(QIODevice::ReadOnly) ? QSslKey(&keyData, QSsl::Rsa) : QSslKey();
    if (chain.isEmpty() || key.isNull()) {
        lastError = QStringLiteral("no certificate in %1 or no RSA key in %2").arg(certificateFile, keyFile);
        return 0;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // VerifyNone: clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto *tls = new QSslServer(this);
    tls->setSslConfiguration(configuration);
    if (!tls->listen(address, port)) {
        lastError = tls->errorString();
        delete tls;
        return 0;
    }
    // The TLS listener feeds the same request handling as the plain one. The port returned is the
    // one actually bound, which matters when port 0 was asked for.
    bind(tls);
    return tls->serverPort();
}

QString StandInServer::errorString() const
{
    return lastError;
}

SiteStore &StandInServer::siteStore()
{
    return store;
}

ObjectStore &StandInServer::objectStore()
{
    return *objects;
}

ServerOptions &StandInServer::options()
{
    return serverOptions;
}

// The site host takes GET, HEAD and POST. The bucket and picture hosts serve reads; only the
// bucket host accepts POST, and only at "/". Each host's refusals keep its own error style, and an
// unknown host gets a plain 404.
HttpAnswer StandInServer::dispatch(const QHttpServerRequest &request) const
{
    IncomingRequest incoming;
    incoming.host = requestHost(request);
    incoming.path = request.url().path(QUrl::FullyDecoded);
    incoming.query = request.query();
    incoming.headers = request.headers();
    incoming.body = request.body();
    incoming.method = methodName(request);

    const bool read = incoming.method == "GET" || incoming.method == "HEAD";
    if (incoming.host == serverOptions.siteHost) {
        if (!read && incoming.method != "POST")
            return HttpAnswer::text(405, "Method Not Allowed");
        return site->handle(incoming);
    }
    if (incoming.host == serverOptions.bucketHost || incoming.host == serverOptions.imageHost) {
        if (read)
            return bucket->getObject(incoming);
        if (incoming.method == "POST" && incoming.host == serverOptions.bucketHost && incoming.path == QLatin1String("/"))
            return bucket->postObject(incoming);
        return ossError(405, QStringLiteral("MethodNotAllowed"),
                        QStringLiteral("The specified method is not allowed against this resource."), incoming.host);
    }
    return HttpAnswer::text(404, "Unknown host: " + incoming.host.toUtf8());
}

// The site gets a plain-text 500, and the other hosts an error from ossError().
HttpAnswer StandInServer::injectedFailure(const QString &host) const
{
    if (host == serverOptions.siteHost)
        return HttpAnswer::text(500, "Internal Server Error");
    return ossError(500, QStringLiteral("InternalError"),
                    QStringLiteral("We encountered an internal error. Please try again."), host);
}

bool StandInServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A dropped request is never dispatched, so it changes no stored state; its connection is
    // simply aborted.
    const bool drop = chance(serverOptions.dropShare);
    HttpAnswer answer;
    if (!drop)
        answer = chance(serverOptions.failShare) ? injectedFailure(requestHost(request)) : dispatch(request);
    const bool withBody = request.method() != QHttpServerRequest::Method::Head;
    qint64 cutAfter = -1;
    // Only the first answer per host and path, when it is longer than cutAfterBytes, is cut, and
    // never for HEAD. Later requests for that object are served whole. With cutAfterBytes 1000 and
    // a 5000-byte body, the first answer announces 5000, sends 1000 bytes and then disconnects.
    if (!drop && withBody && serverOptions.cutAfterBytes > 0 && answer.body.size() > serverOptions.cutAfterBytes) {
        const QString object = requestHost(request) + request.url().path();
        if (!cutObjects.contains(object)) {
            cutObjects.insert(object);
            cutAfter = serverOptions.cutAfterBytes;
        }
    }
    if (requestLog) {
        // One write per line: whoever reads the file finds whole lines only.
        QByteArray line = methodName(request) + ' ' + requestHost(request).toUtf8() + ' '
            + request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + ' '
            + (drop ? QByteArray("-") : QByteArray::number(answer.status));
        const QByteArray range = request.value("range");
        if (!range.isEmpty())
            line += ' ' + range;
        requestLog->write(line + '\n');
    }

    // The responder is move-only; the timer's functor must be copyable.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    auto send = [responder, socket, answer, drop, withBody, cutAfter] {
        if (drop) {
            socket->abort();
        } else if (cutAfter >= 0) {
            HttpAnswer cut = answer;
            cut.body.truncate(cutAfter);
            // The full length is announced, so the client sees a body that ends early.
            writeAnswer(*responder, cut, withBody, answer.body.size());
            socket->disconnectFromHost();
        } else {
            writeAnswer(*responder, answer, withBody);
        }
    };
    if (serverOptions.delayMs > 0)
        QTimer::singleShot(serverOptions.delayMs, socket, send); // dropped with the socket if it goes first
    else
        send();
    return true;
}

void StandInServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Requests the server does not handle get a bare 404.
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

void StandInServer::writeAnswer(QHttpServerResponder &responder, const HttpAnswer &answer, bool withBody,
                                qint64 announcedLength)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    for (const auto &header : answer.headers)
        responder.writeHeader(header.first, header.second);
    // 204 and 304 answers get no Content-Length.
    if (answer.status != 204 && answer.status != 304)
        responder.writeHeader("Content-Length",
                              QByteArray::number(announcedLength >= 0 ? announcedLength : answer.body.size()));
    // A HEAD answer keeps its headers and Content-Length but sends an empty body.
    responder.writeBody(withBody && answer.status != 204 ? answer.body : QByteArray());
}
