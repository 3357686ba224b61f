/*
 * Serves scripted HTTP/1.1 over a loopback TLS-capable listener. Each connection's bytes build up
 * in a socket property until takeRequest can cut out a whole request. That request is recorded,
 * counted as in flight under its Host, announced through requestReceived and then answered. The
 * answer comes from the handler, else the queue, else a 404, and write() either renders it or acts
 * out a drop, truncation, hang or stall. settle() is the only place an open request stops
 * counting: on a non-stalled write or drop, or when the connection closes.
 */
#include "testhttpserver.h"

#include <QFile>
#include <QPointer>
#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Unparsed bytes of a partial request are stored on the socket itself, so no per-connection map
// has to be cleaned up.
const char BUFFER_PROPERTY[] = "pendingBytes";
// The Host of the request a connection has received and not yet answered.
const char OPEN_REQUEST_PROPERTY[] = "openRequestHost";

// Unknown codes still get a reason phrase, which keeps the status line well formed.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Parses one complete request from the front of buffer; returns false when more
// bytes are needed.
bool takeRequest(QByteArray &buffer, RecordedRequest &request)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Lines are split on LF alone and then trimmed, which drops the CR of each CRLF.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    qint64 contentLength = 0;
    RecordedRequest parsed;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    parsed.method = requestLine.value(0);
    parsed.target = requestLine.value(1);
    // Lines with nothing before a colon are skipped; if Content-Length repeats, the last value
    // counts.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        parsed.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // With headerEnd 40 and Content-Length 5, a whole request needs 49 bytes; with fewer, the
    // buffer is left untouched for the next read.
    const qsizetype total = headerEnd + 4 + contentLength;
    if (buffer.size() < total)
        return false;
    parsed.body = buffer.mid(headerEnd + 4, contentLength);
    parsed.raw = buffer.left(total);
    // Removing the consumed bytes leaves any pipelined next request at the front of the buffer.
    buffer.remove(0, total);
    request = parsed;
    return true;
}

} // namespace

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    m_server.listen(QHostAddress::LocalHost);
}

TestHttpServer::~TestHttpServer()
{
    // Connections still open close with the listening socket, after this
    // object's own members are gone: they must not report back.
    const QList<QTcpSocket *> sockets = m_server.findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets)
        socket->disconnect(this);
}

QUrl TestHttpServer::url() const
{
    return QUrl(baseUrl());
}

QString TestHttpServer::baseUrl() const
{
    return (m_server.isTls() ? QStringLiteral("https") : QStringLiteral("http")) + QStringLiteral("://127.0.0.1:%1").arg(port());
}

bool TestHttpServer::serveTls(const QString &certificateName)
{
    // Each named certificate is paired with the single server.key in the same folder.
    const QString folder = QStringLiteral(ZAMTU_TEST_CERTS_DIR "/");
    QFile certificateFile(folder + certificateName + QStringLiteral(".pem"));
    QFile keyFile(folder + QStringLiteral("server.key"));
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // The server requests no client certificate, so handshakes need none.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setTls(configuration);
    return true;
}

QString TestHttpServer::testCaFile()
{
    return QStringLiteral(ZAMTU_TEST_CERTS_DIR "/ca.pem");
}

quint16 TestHttpServer::port() const
{
    return m_server.serverPort();
}

void TestHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void TestHttpServer::enqueue(const ScriptedResponse &response)
{
    m_queue.append(response);
}

void TestHttpServer::clear()
{
    m_requests.clear();
    // The peak restarts from the requests open right now rather than from zero, so a later
    // mostInFlight still counts those already waiting.
    m_mostInFlight = m_inFlight;
}

void TestHttpServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            settle(socket); // a client that gives up on its request closes the connection
            // Deleted later because this runs inside the socket's own signal.
            socket->deleteLater();
        });
    }
}

void TestHttpServer::settle(QTcpSocket *socket)
{
    // A null host means nothing is open on this socket, so settling twice for one request, for
    // example on write and then on disconnect, counts once.
    const QByteArray host = socket->property(OPEN_REQUEST_PROPERTY).toByteArray();
    if (host.isNull())
        return;
    socket->setProperty(OPEN_REQUEST_PROPERTY, QVariant());
    --m_inFlight[host];
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Leftover bytes from earlier reads go in front; whatever remains after all whole requests are
    // taken is stored back.
    QByteArray buffer = socket->property(BUFFER_PROPERTY).toByteArray() + socket->readAll();
    RecordedRequest request;
    while (takeRequest(buffer, request)) {
        m_requests.append(request);
        QByteArray host = request.header("Host");
        // Requests without a Host header are counted under "-".
        if (host.isNull())
            host = QByteArrayLiteral("-");
        socket->setProperty(OPEN_REQUEST_PROPERTY, host);
        // The count rises before the signal and the handler run, so both already see this request
        // as in flight.
        const int open = ++m_inFlight[host];
        m_mostInFlight[host] = qMax(m_mostInFlight.value(host), open);
        Q_EMIT requestReceived(int(m_requests.size()) - 1);
        // One read can carry several keep-alive requests; each is answered in turn, although a
        // delayed answer may be written after a later one.
        answer(socket, request);
    }
    socket->setProperty(BUFFER_PROPERTY, buffer);
}

void TestHttpServer::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    ScriptedResponse response;
    // When a handler is set, the queue is never consulted.
    if (m_handler)
        response = m_handler(request);
    else if (!m_queue.isEmpty())
        response = m_queue.takeFirst();
    else
        response = ScriptedResponse::withStatus(404, "no scripted response");

    if (response.delayMs <= 0) {
        write(socket, response);
        return;
    }
    // The socket may be gone when the timer fires; the QPointer turns that case into a skipped
    // write.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(response.delayMs, this, [this, guarded, response] {
        if (guarded)
            write(guarded, response);
    });
}

void TestHttpServer::write(QTcpSocket *socket, const ScriptedResponse &response)
{
    // A hanging answer never settles, so the request stays in flight until the client closes.
    if (response.hang)
        return;
    // A stalled answer stays in flight until the client gives up on it.
    if (!response.stall)
        settle(socket);
    if (response.drop) {
        // abort() closes at once and discards anything unsent.
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    // Content-Length always states the full body size, even when only half of it is sent below.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    socket->write(head);
    if (response.stall) {
        // Half of a 10-byte body is 5 bytes; the connection stays open, leaving the client waiting
        // for the rest.
        socket->write(response.body.left(response.body.size() / 2));
        socket->flush();
        return;
    }
    if (response.truncate) {
        socket->write(response.body.left(response.body.size() / 2));
        socket->flush();
        // disconnectFromHost lets the half body finish writing before it closes.
        socket->disconnectFromHost();
        return;
    }
    // The connection stays open for further keep-alive requests.
    socket->write(response.body);
}
