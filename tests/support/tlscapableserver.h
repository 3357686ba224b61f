#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

// A loopback server whose connections are plain, or TLS with the given
// configuration once set: each connection is handed on at once, its bytes
// readable once the handshake is done. Counts the handshakes that failed.
class TlsCapableServer : public QTcpServer
{
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

    void setTls(const std::optional<QSslConfiguration> &configuration) { tls = configuration; }
    bool isTls() const { return tls.has_value(); }
    int failedHandshakes() const { return handshakeFailures; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    std::optional<QSslConfiguration> tls;
    int handshakeFailures = 0;
};
