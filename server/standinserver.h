#pragma once

#include "server/bucketservice.h"
#include "server/objectstore.h"
#include "server/serveroptions.h"
#include "server/siteapi.h"
#include "server/sitestore.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QSet>

#include <memory>

class QHostAddress;
class QHttpServerResponder;

// The site, the bucket and the picture host in one HTTP server, chosen by the
// Host header, so that a client whose http_proxy points here reaches all three
// under their real names. State: site.db (SQLite) and objects/ in one folder.
class StandInServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    explicit StandInServer(const ServerOptions &options, QObject *parent = nullptr);

    // Opens the data folder; false with errorString() when it cannot.
    bool openData(const QString &dataFolder);
    // Appends a line for every request from now on to the file: method, host,
    // target and the status it is answered with ("-" when dropped), and the
    // Range it asked for when it did, written before the answer goes out. False with errorString() when it cannot.
    bool logRequestsTo(const QString &file);
    // Answers HTTPS on a port of its own besides the plain one, with the
    // certificate (its chain after it) and the key of two PEM files. Returns
    // the port, or 0 with errorString().
    quint16 listenTls(const QHostAddress &address, quint16 port, const QString &certificateFile,
                      const QString &keyFile);
    QString errorString() const;

    SiteStore &siteStore();
    ObjectStore &objectStore();
    ServerOptions &options();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    HttpAnswer dispatch(const QHttpServerRequest &request) const;
    HttpAnswer injectedFailure(const QString &host) const;
    // Announces announcedLength bytes of body when given (an answer cut short).
    static void writeAnswer(QHttpServerResponder &responder, const HttpAnswer &answer, bool withBody,
                            qint64 announcedLength = -1);

    ServerOptions serverOptions;
    SiteStore store;
    std::unique_ptr<ObjectStore> objects;
    std::unique_ptr<SiteApi> site;
    std::unique_ptr<BucketService> bucket;
    std::unique_ptr<QFile> requestLog;
    QString lastError;
    QSet<QString> cutObjects; // the hosts and paths whose first answer was cut
};
