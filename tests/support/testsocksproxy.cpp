/*
 * Accepts loopback TCP clients and walks each through the SOCKS5 greeting and then the request,
 * before handing the socket to relaySocket together with the one target port. Bytes can arrive in
 * pieces, so each client gets its own Handshake that collects them until a whole greeting or
 * request is present. A greeting that offers no authentication is accepted. A CONNECT request with
 * any address type is counted and relayed, other commands get a failure reply, and an unknown
 * address type aborts the socket.
 */
#include "testsocksproxy.h"

#include "socketrelay.h"

#include <QTcpSocket>

#include <memory>

namespace {

const char VERSION = 0x05;
const char NO_AUTHENTICATION = 0x00;
const char NO_ACCEPTABLE_METHOD = char(0xff);
const char CONNECT_COMMAND = 0x01;
const char ADDRESS_IPV4 = 0x01;
const char ADDRESS_HOST_NAME = 0x03;
const char ADDRESS_IPV6 = 0x04;
const char SUCCEEDED = 0x00;
const char COMMAND_NOT_SUPPORTED = 0x07;
const qsizetype GREETING_HEAD_BYTES = 2;  // VER NMETHODS
const qsizetype REQUEST_HEAD_BYTES = 4;   // VER CMD RSV ATYP
const qsizetype IPV4_BYTES = 4;
const qsizetype IPV6_BYTES = 16;
const qsizetype PORT_BYTES = 2;

// VER REP RSV ATYP, then the bound address (IPv4) and port: all zero.
QByteArray reply(char status)
{
    // The reply is 4 + 4 + 2 = 10 bytes, and every byte not set here stays zero, including RSV at
    // index 2 and the bound address and port.
    QByteArray bytes(REQUEST_HEAD_BYTES + IPV4_BYTES + PORT_BYTES, '\0');
    bytes[0] = VERSION;
    bytes[1] = status;
    bytes[3] = ADDRESS_IPV4;
    return bytes;
}

} // namespace

struct TestSocksProxy::Handshake
{
    QByteArray bytes;
    bool greeted = false;
};

TestSocksProxy::TestSocksProxy(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , target(targetPort)
{
    connect(&server, &QTcpServer::newConnection, this, &TestSocksProxy::onNewConnection);
    server.listen(QHostAddress::LocalHost);
}

QString TestSocksProxy::url() const
{
    return QStringLiteral("socks5://127.0.0.1:%1").arg(port());
}

void TestSocksProxy::onNewConnection()
{
    while (QTcpSocket *client = server.nextPendingConnection()) {
        // The Handshake is held by a shared_ptr because the lambda is copied into the connection,
        // which keeps it alive for as long as that connection exists.
        auto handshake = std::make_shared<Handshake>();
        connect(client, &QTcpSocket::readyRead, this, [this, client, handshake] { onHandshake(client, *handshake); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void TestSocksProxy::onHandshake(QTcpSocket *client, Handshake &handshake)
{
    handshake.bytes += client->readAll();
    QByteArray &bytes = handshake.bytes;
    if (!handshake.greeted) {
        if (bytes.size() < GREETING_HEAD_BYTES)
            return;
        // The cast stops counts above 127 from turning negative. For example, greeting 05 02 00 02
        // has NMETHODS 2, so greetingBytes is 4.
        const qsizetype greetingBytes = GREETING_HEAD_BYTES + quint8(bytes.at(1));
        if (bytes.size() < greetingBytes)
            return;
        const bool acceptable = bytes.at(0) == VERSION
            && bytes.mid(GREETING_HEAD_BYTES, greetingBytes - GREETING_HEAD_BYTES).contains(NO_AUTHENTICATION);
        // Dropping the greeting puts any request that came in the same read at index 0.
        bytes.remove(0, greetingBytes);
        QByteArray choice;
        choice.append(VERSION).append(acceptable ? NO_AUTHENTICATION : NO_ACCEPTABLE_METHOD);
        client->write(choice);
        if (!acceptable) {
            client->disconnectFromHost();
            return;
        }
        handshake.greeted = true;
    }
    // VER CMD RSV ATYP DST.ADDR DST.PORT; a host name has its length first.
    if (bytes.size() <= REQUEST_HEAD_BYTES)
        return;
    qsizetype addressBytes = 0;
    switch (bytes.at(3)) {
    case ADDRESS_IPV4:
        addressBytes = IPV4_BYTES;
        break;
    case ADDRESS_HOST_NAME:
        // For example, an 11-character name gives addressBytes 12 and a requestBytes of 4 + 12 + 2
        // = 18.
        addressBytes = 1 + quint8(bytes.at(REQUEST_HEAD_BYTES));
        break;
    case ADDRESS_IPV6:
        addressBytes = IPV6_BYTES;
        break;
    default:
        client->abort();
        return;
    }
    const qsizetype requestBytes = REQUEST_HEAD_BYTES + addressBytes + PORT_BYTES;
    if (bytes.size() < requestBytes)
        return;
    // Disconnecting from this removes the readyRead lambda, so later bytes are never parsed as a
    // handshake again.
    if (bytes.at(1) != CONNECT_COMMAND) {
        client->disconnect(this);
        client->write(reply(COMMAND_NOT_SUPPORTED));
        client->disconnectFromHost();
        return;
    }
    ++accepted;
    // Anything past the request is data the client sent early, and it is passed on as first.
    relay(client, bytes.mid(requestBytes));
}

void TestSocksProxy::relay(QTcpSocket *client, const QByteArray &first)
{
    // Bytes the client sends before the target is reached wait in its buffer.
    client->disconnect(this);
    relaySocket(client, target, reply(SUCCEEDED), first);
}
