/*
 * Hands each accepted descriptor to QTcpServer as a plain socket, or wraps it in a QSslSocket with
 * the set configuration and starts the handshake.
 */
#include "tlscapableserver.h"

#include <QSslSocket>

namespace {

const char FAILED[] = "handshakeFailed";

} // namespace

void TlsCapableServer::incomingConnection(qintptr socketDescriptor)
{
    if (!tls) {
        QTcpServer::incomingConnection(socketDescriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(*tls);
    // A client that refuses the certificate hangs up during the handshake.
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket] {
        // The flag makes repeated errors on one socket count once, and the isEncrypted check skips
        // errors that happen after the handshake.
        if (!socket->isEncrypted() && !socket->property(FAILED).toBool()) {
            socket->setProperty(FAILED, true);
            ++handshakeFailures;
        }
    });
    socket->startServerEncryption();
    // The socket is queued before the handshake ends, so nextPendingConnection returns it at once.
    addPendingConnection(socket);
}
