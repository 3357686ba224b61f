#include "storage/ossapi.h"

#include "base/constants.h"
#include "base/batchlimits.h"
#include "base/debuglog.h"
#include "base/networksetup.h"
#include "base/ratelimiter.h"
#include "base/transferoutcome.h"
#include "base/transferqueue.h"
#include "storage/partfile.h"
#include "storage/uploadbody.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace {

const int HMAC_BLOCK_SIZE = 64;
const char BOUNDARY[] = "9431149156168";
const char POLICY[] = "{\"expiration\": \"2120-01-01T12:00:00.000Z\",\"conditions\": "
                      "[[\"content-length-range\", 0, 104857600]]}";
const char PROBE_QUERY[] = "?x-oss-process=image/resize,m_lfit,h_1,w_1";
const int HTTP_FIRST_ERROR_STATUS = 400;
// Bytes one download may hold before the network layer waits for the file write;
// small enough that a batch of concurrent downloads stays flat in memory.
const qint64 DOWNLOAD_BUFFER_SIZE = 128 * 1024;

// The form is laid out as Qt's multipart writer would: each part opens with
// the boundary line and its header lines, and ends with a line end.
QByteArray partHead(const QByteArray &headerLines)
{
    return "--" + QByteArray(BOUNDARY) + "\r\n" + headerLines + "\r\n";
}

QByteArray textPart(const QByteArray &name, const QString &value)
{
    return partHead("Content-Disposition: form-data; name=\"" + name + "\"\r\n") + value.toUtf8() + "\r\n";
}

QNetworkRequest pictureHostRequest(const QUrl &url, int transferTimeoutMs)
{
    QNetworkRequest request{url};
    request.setTransferTimeout(transferTimeoutMs);
    request.setRawHeader("Referer", SITE_URL.toLatin1());
    return request;
}

QUrl probeUrl(const QString &md5)
{
    return QUrl(IMAGE_HOST + QLatin1Char('/') + md5 + QLatin1String(PROBE_QUERY));
}

// The bucket's own host under the endpoint's, with the endpoint's scheme and port.
QUrl uploadUrl()
{
    QUrl url(OSS_ENDPOINT);
    url.setHost(OSS_BUCKET + QLatin1Char('.') + url.host());
    return url;
}

bool isErrorPage(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= HTTP_FIRST_ERROR_STATUS;
}

// Moves the download's share of the bytes that have arrived so far into its
// part file, creating it on the first bytes; the rest waits in the reply
// (whose buffer is bounded, so the network layer waits too) until the
// limiter has more. The error page of a refused request is discarded unread
// (the refusal itself only shows when the reply finishes). Returns false, and
// the file remembers it, when the file cannot be opened or written.
bool storeShare(QNetworkReply *reply, PartFile *file, RateLimiter *limiter, RateMeter &meter)
{
    if (isErrorPage(reply)) {
        reply->skip(reply->bytesAvailable());
        return true;
    }
    const qint64 share = limiter->take(reply->bytesAvailable());
    meter.count(share);
    return share == 0 || file->append(reply->read(share));
}

// Moves all that is left into the part file once the reply has finished.
bool storeRest(QNetworkReply *reply, PartFile *file, RateLimiter *limiter, RateMeter &meter)
{
    if (isErrorPage(reply))
        return true;
    limiter->charge(reply->bytesAvailable());
    meter.count(reply->bytesAvailable());
    return file->append(reply->readAll());
}

QUrl downloadUrl(const QString &key)
{
    return QUrl(IMAGE_HOST + QLatin1Char('/') + key);
}

// How an upload or a probe ended; the body of a failed reply goes to the
// debug output.
TransferOutcome finishedTransfer(QNetworkReply *reply, const char *debugPrefix)
{
    const TransferOutcome outcome = TransferOutcome::fromReply(reply);
    if (!outcome.succeeded())
        debugQuoted(debugPrefix, QString::fromUtf8(reply->readAll()));
    return outcome;
}

// How a download ended. Its part file is checked against expectedMd5 (when
// there is one) and committed here, or removed, before anyone hears of the
// outcome.
DownloadResult finishedDownload(QNetworkReply *reply, const QString &key, const QString &targetPath,
                                const QString &expectedMd5, RateLimiter *limiter, RateMeter &meter)
{
    DownloadResult result{key, targetPath, TransferOutcome::fromReply(reply), QString(), FileStamp()};
    auto *file = reply->findChild<PartFile *>();
    // A write that failed on the way aborted the transfer.
    const bool writeFailed = file && file->hasFailed();
    if (writeFailed
        || (result.outcome.succeeded()
            && !(file && storeRest(reply, file, limiter, meter) && file->isOpen()))) {
        result.outcome = TransferOutcome::localFailure(QStringLiteral("写入失败"));
    } else if (result.outcome.succeeded()) {
        result.md5 = file->writtenMd5();
        if (!expectedMd5.isEmpty() && result.md5.compare(expectedMd5, Qt::CaseInsensitive) != 0) {
            debugQuoted("downloadMismatch:", key + QLatin1Char(' ') + result.md5);
            result.outcome = TransferOutcome::refused(DOWNLOAD_MD5_MISMATCH);
        } else if (file->commit()) {
            result.stamp = fileStamp(targetPath);
        } else {
            result.outcome = TransferOutcome::localFailure(QStringLiteral("写入失败"));
        }
    }
    if (!result.outcome.succeeded()) {
        result.md5.clear();
        if (file)
            file->discard();
    }
    return result;
}
} // namespace

OSSApi::OSSApi(NetworkSetup &network, QObject *parent)
    : QObject(parent)
    , network(network)
    , manager(new QNetworkAccessManager(this))
    , queue(new TransferQueue(MAX_TRANSFERS_PER_HOST, this))
    , transferTimeoutMs(TRANSFER_TIMEOUT_MS)
{
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network.configure(manager);
}

// The queue goes first: no reply it still tracks may call back into it.
OSSApi::~OSSApi()
{
    delete queue;
}

RequestHandle OSSApi::upload(const QString &md5, const QString &path, const QObject *context,
                             Completion<UploadResult> done)
{
    return queue->submit(
        uploadUrl(), [this, md5, path] { return startUpload(md5, path); }, context,
        [md5, done = std::move(done)](QNetworkReply *reply) {
            // No reply: the file could not be opened, and nothing was sent.
            done({md5, reply ? finishedTransfer(reply, "uploadReply:")
                             : TransferOutcome::localFailure(QStringLiteral("无法读取文件"))});
        });
}

RequestHandle OSSApi::upload(int id, const QString &md5, const QString &path)
{
    return upload(md5, path, this, [this, id](const UploadResult &result) {
        Q_EMIT finishUpload(result.outcome.succeeded(), id, result.md5, result.outcome);
    });
}

qint64 OSSApi::uploadLimit() const
{
    return network.uploadLimiter()->rate();
}

qint64 OSSApi::downloadLimit() const
{
    return network.downloadLimiter()->rate();
}

void OSSApi::measureUpload(QNetworkReply *reply)
{
    // Progress is told as totals so far; the meter wants what moved since.
    auto counted = std::make_shared<qint64>(0);
    connect(reply, &QNetworkReply::uploadProgress, this, [this, counted](qint64 bytes, qint64) {
        sent.count(qMax<qint64>(0, bytes - *counted));
        *counted = bytes;
    });
}

QNetworkReply *OSSApi::startUpload(const QString &md5, const QString &path)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return nullptr;
    }

    // The policy is fixed, so its Base64 and signature are too.
    static const QString policy = QString::fromLatin1(QByteArray(POLICY).toBase64());
    static const QString signature = sign(OSS_ACCESS_KEY_SECRET, policy);

    const QByteArray head = textPart("key", md5)
        + textPart("Content-Disposition", QStringLiteral("attachment;filename=") + path)
        + textPart("OSSAccessKeyId", OSS_ACCESS_KEY_ID) + textPart("policy", policy)
        + textPart("Signature", signature)
        + partHead("Content-Disposition: form-data; name=\"file\"; filename=\"" + path.toUtf8()
                   + "\"\r\nContent-Type: application/octet-stream\r\n");
    const QByteArray tail = "\r\n--" + QByteArray(BOUNDARY) + "--\r\n";
    // Streamed from disk by the network layer, at the upload limit's pace.
    auto *body = new UploadBody(head, file, tail, network.uploadLimiter());

    QNetworkRequest request{uploadUrl()};
    request.setTransferTimeout(transferTimeoutMs);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Windows; U; Windows NT 6.1; zh-CN; rv:1.9.2.6)");
    request.setRawHeader("Content-Type", QByteArray("multipart/form-data; boundary=") + BOUNDARY);
    request.setRawHeader("Accept", "text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2");
    request.setRawHeader("MIME-Version", "1.0");

    QNetworkReply *reply = manager->post(request, body);
    measureUpload(reply);
    body->setParent(reply);
    return reply;
}

QString OSSApi::sign(const QString &key, const QString &data)
{
    return hmacSha1(key.toUtf8(), data.toUtf8());
}

QString OSSApi::hmacSha1(const QByteArray &key, const QByteArray &data)
{
    QByteArray blockKey = key.size() > HMAC_BLOCK_SIZE
        ? QCryptographicHash::hash(key, QCryptographicHash::Sha1)
        : key;
    QByteArray innerPad(HMAC_BLOCK_SIZE, char(0x36));
    QByteArray outerPad(HMAC_BLOCK_SIZE, char(0x5c));
    for (qsizetype i = 0; i < blockKey.size(); ++i) {
        innerPad[i] = char(innerPad.at(i) ^ blockKey.at(i));
        outerPad[i] = char(outerPad.at(i) ^ blockKey.at(i));
    }
    const QByteArray inner = QCryptographicHash::hash(QByteArray(innerPad + data), QCryptographicHash::Sha1);
    const QByteArray digest = QCryptographicHash::hash(QByteArray(outerPad + inner), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toBase64());
}

RequestHandle OSSApi::exists(const QString &md5, const QObject *context, Completion<ProbeResult> done)
{
    const QUrl url = probeUrl(md5);
    return queue->submit(
        url, [this, url] { return manager->get(pictureHostRequest(url, transferTimeoutMs)); }, context,
        [md5, done = std::move(done)](QNetworkReply *reply) { done({md5, finishedTransfer(reply, "existsReply:")}); });
}

RequestHandle OSSApi::exists(int id, const QString &md5)
{
    return exists(md5, this, [this, id](const ProbeResult &result) {
        Q_EMIT finishExists(result.exists(), id, result.md5, result.outcome);
    });
}

RequestHandle OSSApi::download(const QString &key, const QString &targetPath, const QString &expectedMd5,
                               const QObject *context, Completion<DownloadResult> done)
{
    return queue->submit(
        downloadUrl(key), [this, key, targetPath] { return startDownload(key, targetPath); }, context,
        [this, key, targetPath, expectedMd5, done = std::move(done)](QNetworkReply *reply) {
            done(finishedDownload(reply, key, targetPath, expectedMd5, network.downloadLimiter(), received));
        });
}

RequestHandle OSSApi::download(int id, const QString &key, const QString &targetPath)
{
    return download(key, targetPath, QString(), this, [this, id](const DownloadResult &result) {
        Q_EMIT finishDownload(result.outcome.succeeded(), id, result.outcome);
    });
}

QNetworkReply *OSSApi::startDownload(const QString &key, const QString &targetPath)
{
    QNetworkReply *reply = manager->get(pictureHostRequest(downloadUrl(key), transferTimeoutMs));

    // The body goes to disk as it arrives, into a file beside the target that
    // replaces it only once the whole picture is written; a failed or called
    // off transfer leaves any existing file as it was (the part file goes with
    // the reply). Without a read limit the network thread hands the body over
    // faster than this thread writes it out, and the backlog of a whole batch
    // piles up in memory. The file is created on the first bytes, so only
    // transfers under way hold one open. A picture that cannot be stored is
    // not worth fetching further.
    reply->setReadBufferSize(DOWNLOAD_BUFFER_SIZE);
    auto *file = new PartFile(targetPath, reply);
    RateLimiter *limiter = network.downloadLimiter();
    const auto store = [this, reply, file, limiter] {
        if (!storeShare(reply, file, limiter, received))
            reply->abort();
    };
    connect(reply, &QNetworkReply::readyRead, file, store);
    connect(limiter, &RateLimiter::available, file, store);
    return reply;
}
