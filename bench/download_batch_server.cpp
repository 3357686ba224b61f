// Stand-in site and picture host for the batch download benchmark.
//
//   download_batch_server COUNT SIZE_BYTES [CERTIFICATE KEY]
//
// Listens on 127.0.0.1 (a free port, printed as "PORT <n>" on stdout) and
// answers, over keep-alive HTTP/1.1:
//   /index.php?m=api&f=download&no=...  a number of COUNT pictures in ten categories
//   /sheet.xls                          a small spreadsheet
//   anything else (a picture key, in origin or proxy form)
//                                       SIZE_BYTES of picture data, the same for
//                                       every key: each row's key is its MD5
//   CONNECT host:port                   with a certificate and its key (PEM),
//                                       200, then TLS on the same connection, as
//                                       a proxy's tunnel to an https:// host would;
//                                       each prints "TUNNEL" on stdout
// Bodies are written as the socket drains, so the server holds at most a few
// chunks per connection whatever the picture size.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <optional>

#include <cstdio>

namespace {

const qint64 CHUNK_SIZE = 256 * 1024;
const qint64 HIGH_WATER = 2 * CHUNK_SIZE;
const int CATEGORY_COUNT = 10;

// The MD5 of the body every picture request gets: size bytes of chunk after chunk.
QByteArray pictureKey(const QByteArray &chunk, qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (qint64 left = size; left > 0; left -= chunk.size())
        hash.addData(QByteArrayView(chunk).first(qMin(left, qint64(chunk.size()))));
    return hash.result().toHex();
}

// Hands out QSslSocket connections that speak plain HTTP until a CONNECT.
class Listener : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, int count, qint64 size, const QByteArray &chunk, const QByteArray &key,
               const std::optional<QSslConfiguration> &tls)
        : QObject(socket), socket(socket), count(count), size(size), chunk(chunk), key(key), tls(tls)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { readRequests(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void readRequests()
    {
        buffer += socket->readAll();
        for (;;) {
            if (remaining > 0)
                return; // answer the next request once this body is out
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
            buffer.remove(0, end + 4); // the benchmark's requests carry no body
            if (line.startsWith("CONNECT ")) {
                tunnel();
                return;
            }
            answer(line.split(' ').value(1));
        }
    }

    // The client's proxy tunnel to an https:// host ends here: TLS on this connection.
    void tunnel()
    {
        auto *ssl = qobject_cast<QSslSocket *>(socket);
        if (!tls || !ssl) {
            socket->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // One line per TLS handshake: the script counts them.
        std::printf("TUNNEL\n");
        std::fflush(stdout);
        ssl->setSslConfiguration(*tls);
        ssl->startServerEncryption();
    }

    void answer(const QByteArray &target)
    {
        if (target.startsWith("/index.php?m=api&f=download")) {
            QByteArray body = "code=0000&uri=/sheet.xls";
            for (int i = 0; i < count; ++i) {
                const QByteArray n = QByteArray::number(i);
                body += "&category" + n + "=分类" + QByteArray::number(i % CATEGORY_COUNT) + "&name" + n
                    + "=图片" + n + "&md5" + n + '=' + key;
            }
            writeHead(body.size());
            socket->write(body);
        } else if (target == "/sheet.xls") {
            const QByteArray body(4096, 'x');
            writeHead(body.size());
            socket->write(body);
        } else {
            writeHead(size);
            remaining = size;
            pump();
        }
    }

    void writeHead(qint64 length)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                      + QByteArray::number(length) + "\r\n\r\n");
    }

    void pump()
    {
        while (remaining > 0 && socket->bytesToWrite() < HIGH_WATER) {
            const qint64 n = qMin(remaining, qint64(chunk.size()));
            socket->write(n == chunk.size() ? chunk : chunk.left(n));
            remaining -= n;
        }
        if (remaining == 0 && !buffer.isEmpty())
            readRequests();
    }

    QTcpSocket *socket;
    int count;
    qint64 size;
    QByteArray chunk;
    QByteArray key;
    std::optional<QSslConfiguration> tls;
    QByteArray buffer;
    qint64 remaining = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 5) {
        std::fprintf(stderr, "usage: download_batch_server COUNT SIZE_BYTES [CERTIFICATE KEY]\n");
        return 2;
    }
    std::optional<QSslConfiguration> tls;
    if (args.size() == 5) {
        QFile keyFile(args.at(4));
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(args.at(3), QSsl::Pem);
        const QSslKey privateKey = keyFile.open(QIODevice::ReadOnly) ? QSslKey(&keyFile, QSsl::Rsa) : QSslKey();
        if (chain.isEmpty() || privateKey.isNull()) {
            std::fprintf(stderr, "no certificate or no RSA key\n");
            return 2;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(privateKey);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls = configuration;
    }
    const int count = args.at(1).toInt();
    const qint64 size = args.at(2).toLongLong();

    QByteArray chunk(CHUNK_SIZE, Qt::Uninitialized);
    for (qint64 i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 31 + 7);
    const QByteArray key = pictureKey(chunk, size);

    Listener server;
    if (!server.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            new Connection(socket, count, size, chunk, key, tls);
    });
    std::printf("PORT %d\n", server.serverPort());
    std::fflush(stdout);
    return app.exec();
}
