#pragma once

#include "base/filestamp.h"
#include "net/ratemeter.h"
#include "net/requestgate.h"
#include "net/requesthandle.h"
#include "net/transferoutcome.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class LaneHasher;
class QThreadPool;
class QUrl;
class NetworkSetup;
class TransferQueue;

// How a probe for a picture ended: held by the picture host when it answered.
struct ProbeResult
{
    QString md5;
    TransferOutcome outcome;

    bool exists() const { return outcome.succeeded(); }
};

// How an upload into the bucket ended.
struct UploadResult
{
    QString md5;
    TransferOutcome outcome;
};

// How a picture's download ended: in place at targetPath when it succeeded,
// with the MD5 of the bytes written and the stamp the file had right after
// it was moved into place.
struct DownloadResult
{
    QString key;
    QString targetPath;
    TransferOutcome outcome;
    QString md5;
    FileStamp stamp;
};

// The reason of a download whose bytes are not the picture asked for.
inline const QString DOWNLOAD_MD5_MISMATCH = QStringLiteral(QT_TRANSLATE_NOOP("Result", "内容与MD5不符"));

// Client of the storage bucket (signed form upload) and its picture host
// (probe, download). Each completion is called once, on context; the forms
// taking a picture id tell the same requests through the signals instead.
class OSSApi : public QObject
{
    Q_OBJECT

public:
    template <typename Result>
    using Completion = std::function<void(const Result &)>;

    // network configures the client's network access and limits its
    // transfers; it must outlive the client.
    explicit OSSApi(NetworkSetup &network, QObject *parent = nullptr);
    ~OSSApi() override;

    RequestHandle upload(const QString &md5, const QString &path, const QObject *context,
                         Completion<UploadResult> done);
    RequestHandle exists(const QString &md5, const QObject *context, Completion<ProbeResult> done);
    // Leaves any file at targetPath as it was unless it succeeds; bytes of
    // another MD5 than expectedMd5 end as DOWNLOAD_MD5_MISMATCH, not retried.
    RequestHandle download(const QString &key, const QString &targetPath, const QString &expectedMd5,
                           const QObject *context, Completion<DownloadResult> done);

    RequestHandle upload(int id, const QString &md5, const QString &path);
    RequestHandle exists(int id, const QString &md5);
    RequestHandle download(int id, const QString &key, const QString &targetPath);

    void setTransferTimeout(int milliseconds) { transferTimeoutMs = milliseconds; }
    // Every request waits at gate, unsent, while it is closed (the send
    // policy holds); none may wait there when it is null.
    void setGate(RequestGate *requestGate) { gate = requestGate; }

    // How fast this client's own transfers move just now, each way, and the
    // limits that hold for all transfers of the program together.
    qint64 uploadRate() const { return sent.bytesPerSecond(); }
    qint64 downloadRate() const { return received.bytesPerSecond(); }
    qint64 uploadLimit() const;
    qint64 downloadLimit() const;

    static QString sign(const QString &key, const QString &data);
    static QString hmacSha1(const QByteArray &key, const QByteArray &data);

Q_SIGNALS:
    void finishExists(bool exists, int id, const QString &md5, const TransferOutcome &outcome);
    void finishUpload(bool success, int id, const QString &md5, const TransferOutcome &outcome);
    void finishDownload(bool success, int id, const TransferOutcome &outcome);

private:
    QNetworkReply *startUpload(const QString &md5, const QString &path);
    QNetworkReply *startDownload(const QString &key, const QString &targetPath, const QString &expectedMd5);
    // Counts the upload's bytes into this client's meter as they go; a
    // download's are counted as they pass the limiter.
    void measureUpload(QNetworkReply *reply);
    NetworkSetup &network;
    QNetworkAccessManager *manager;
    TransferQueue *queue;
    // Where downloads write and hash their bytes, off the event loop.
    QThreadPool *writers;
    // Before the pool goes, the hasher waits for its turn on it.
    std::unique_ptr<LaneHasher> hasher;
    std::shared_ptr<QSet<QString>> partNames;
    int transferTimeoutMs;
    QPointer<RequestGate> gate;
    RateMeter sent;
    RateMeter received;
};
