#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// An HTTP proxy on loopback for tests: relays every request in proxy form
// and every CONNECT tunnel to one target port (a TestHttpServer, the
// stand-in), whatever host it names. When told to, it demands Basic
// credentials first and answers 407 (closing the connection) without the
// right ones; once a connection has shown them, the rest of it is relayed as
// it comes.
class TestProxy : public QObject
{
    Q_OBJECT

public:
    explicit TestProxy(quint16 targetPort, QObject *parent = nullptr);

    void requireCredentials(const QByteArray &user, const QByteArray &password);

    quint16 port() const { return server.serverPort(); }
    // http://[user@]127.0.0.1:port
    QString url(const QString &user = {}) const;

    int refusals() const { return refused; }
    int relayed() const { return accepted; }
    // Every Proxy-Authorization header received, in order.
    const QList<QByteArray> &authorizations() const { return shown; }

private:
    void onNewConnection();
    void onHead(QTcpSocket *client);
    void relay(QTcpSocket *client, const QByteArray &head, bool tunnel);

    QTcpServer server;
    quint16 target;
    QByteArray expected; // "Basic …", empty when none is asked for
    int refused = 0;
    int accepted = 0;
    QList<QByteArray> shown;
};
