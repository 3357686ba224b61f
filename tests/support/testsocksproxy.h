#pragma once

#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A SOCKS5 proxy on loopback for tests: asks for no credentials and relays
// every CONNECT to one target port (a TestHttpServer), whatever address or
// host name it names.
class TestSocksProxy : public QObject
{
    Q_OBJECT

public:
    explicit TestSocksProxy(quint16 targetPort, QObject *parent = nullptr);

    quint16 port() const { return server.serverPort(); }
    // socks5://127.0.0.1:port
    QString url() const;

    // Tunnels opened so far.
    int relayed() const { return accepted; }

private:
    struct Handshake;

    void onNewConnection();
    void onHandshake(QTcpSocket *client, Handshake &handshake);
    void relay(QTcpSocket *client, const QByteArray &first);

    QTcpServer server;
    quint16 target;
    int accepted = 0;
};
