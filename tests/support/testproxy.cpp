/*
 * Accepts loopback proxy clients, gathers each connection's first request head, and then either
 * refuses it with 407 or hands the connection to relaySocket toward the fixed target port. Any
 * Proxy-Authorization value is logged before the check, and counters tally refusals and relays.
 * After that first head, this object stops reading the connection itself.
 */
#include "testproxy.h"

#include "socketrelay.h"

#include <QTcpSocket>

namespace {

const char PENDING[] = "pendingHead";

// Matches header names case-insensitively and returns a null array when the header is absent.
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    const QList<QByteArray> lines = head.split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

TestProxy::TestProxy(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , target(targetPort)
{
    connect(&server, &QTcpServer::newConnection, this, &TestProxy::onNewConnection);
    server.listen(QHostAddress::LocalHost);
}

void TestProxy::requireCredentials(const QByteArray &user, const QByteArray &password)
{
    // The expected header value is "Basic " followed by the base64 of user, a colon and password.
    expected = "Basic " + QByteArray(user + ':' + password).toBase64();
}

QString TestProxy::url(const QString &user) const
{
    const QString userPart = user.isEmpty() ? QString() : user + QLatin1Char('@');
    return QStringLiteral("http://") + userPart + QStringLiteral("127.0.0.1:%1").arg(port());
}

void TestProxy::onNewConnection()
{
    while (QTcpSocket *client = server.nextPendingConnection()) {
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onHead(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void TestProxy::onHead(QTcpSocket *client)
{
    // A head split across reads is kept on the socket until its blank line arrives.
    const QByteArray buffer = client->property(PENDING).toByteArray() + client->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        client->setProperty(PENDING, buffer);
        return;
    }
    client->setProperty(PENDING, QVariant());
    const QByteArray head = buffer.left(end + 4);
    const QByteArray authorization = headerValue(head, "Proxy-Authorization");
    // Only a header that is present is logged, so connections that sent none leave no entry.
    if (!authorization.isNull())
        shown.append(authorization);
    if (!expected.isEmpty() && authorization != expected) {
        ++refused;
        // Cutting the readyRead link first keeps bytes that arrive after the 407 from being parsed
        // as a new head.
        client->disconnect(this);
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"zamtu\"\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    ++accepted;
    const bool tunnel = head.startsWith("CONNECT ");
    // A tunnel's first bytes after its head belong to the target already.
    relay(client, tunnel ? buffer.mid(end + 4) : buffer, tunnel);
}

void TestProxy::relay(QTcpSocket *client, const QByteArray &first, bool tunnel)
{
    // relaySocket reads the client from here on; if this object's readyRead stayed connected, it
    // would consume relayed bytes as a new head.
    client->disconnect(this);
    // Only a tunnel gets the proxy's own 200; a proxy-form request is passed on whole, head
    // included, for the target to answer.
    relaySocket(client, target, tunnel ? QByteArray("HTTP/1.1 200 Connection established\r\n\r\n") : QByteArray(),
                first);
}
