/*
 * Joins one accepted client socket to a loopback port and splices the two byte streams once the
 * outbound connection is up.
 */
#include "socketrelay.h"

#include <QHostAddress>
#include <QTcpSocket>

void relaySocket(QTcpSocket *client, quint16 target, const QByteArray &greeting, const QByteArray &first)
{
    // Parented to the client, so the upstream socket is deleted along with it.
    auto *upstream = new QTcpSocket(client);
    QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, greeting, first] {
        if (!greeting.isEmpty())
            client->write(greeting);
        upstream->write(first);
        // Bytes the client sent before the connection came up are still buffered, because no
        // readyRead handler has forwarded them yet.
        upstream->write(client->readAll());
        QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
    });
    QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    QObject::connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
    upstream->connectToHost(QHostAddress::LocalHost, target);
}
