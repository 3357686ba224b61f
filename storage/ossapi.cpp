#include "storage/ossapi.h"

#include "base/constants.h"
#include "base/debuglog.h"
#include "net/networksetup.h"
#include "net/ratelimiter.h"
#include "net/transferlimits.h"
#include "net/transferoutcome.h"
#include "net/transferqueue.h"
#include "storage/downloadreply.h"
#include "storage/lanehasher.h"
#include "storage/partfile.h"
#include "storage/uploadbody.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace {

const char BOUNDARY[] = "9431149156168";
// The upload policy. Its limit on a picture is the scan's, so that a larger
// one is left out unsent rather than refused after the whole of it went out.
QByteArray policyDocument()
{
    return "{\"expiration\": \"2120-01-01T12:00:00.000Z\",\"conditions\": [[\"content-length-range\", 0, "
        + QByteArray::number(MAX_PICTURE_BYTES) + "]]}";
}

const char PROBE_QUERY[] = "?x-oss-process=image/resize,m_lfit,h_1,w_1";

// The form is laid out as Qt's multipart writer would: each part opens with
// the boundary line and its header lines, and ends with a line end.
QByteArray partHead(const QByteArray &headerLines)
{
    return "--" + QByteArray(BOUNDARY) + "\r\n" + headerLines + "\r\n";
}

QByteArray textPart(const QByteArray &name, const QByteArray &value)
{
    return partHead("Content-Disposition: form-data; name=\"" + name + "\"\r\n") + value + "\r\n";
}

enum class NameQuoting { Unquoted, Quoted };

// A name as browsers write it into a form: CR and LF as %0D and %0A, so no
// byte of it can end a header line or open a boundary line, and inside a
// quoted parameter '"' as %22, so it cannot end the value early. Every other
// byte is sent as it is.
QByteArray formName(const QString &name, NameQuoting quoting)
{
    QByteArray bytes = name.toUtf8().replace('\r', "%0D").replace('\n', "%0A");
    if (quoting == NameQuoting::Quoted)
        bytes.replace('"', "%22");
    return bytes;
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
// outcome. A part file of a transfer that failed on the way is left to
// itself: it stays, to be continued, when it is worth it.
DownloadResult finishedDownload(QNetworkReply *reply, const QString &key, const QString &targetPath,
                                const QString &expectedMd5)
{
    DownloadResult result{key, targetPath, TransferOutcome::fromReply(reply), QString(), FileStamp()};
    auto *download = qobject_cast<DownloadReply *>(reply);
    PartFile *file = download ? download->partFile() : nullptr;
    // A write that failed on the way aborted the transfer.
    if (!file || download->failedLocally() || file->hasFailed()) {
        result.outcome = TransferOutcome::localFailure(QStringLiteral(QT_TRANSLATE_NOOP("Result", "写入失败")));
    } else if (result.outcome.succeeded()) {
        result.md5 = file->writtenMd5();
        if (!expectedMd5.isEmpty() && result.md5.compare(expectedMd5, Qt::CaseInsensitive) != 0) {
            debugQuoted("downloadMismatch:", key + QLatin1Char(' ') + result.md5);
            result.outcome = TransferOutcome::refused(DOWNLOAD_MD5_MISMATCH);
        } else if (file->commit()) {
            result.stamp = fileStamp(targetPath);
        } else {
            result.outcome = TransferOutcome::localFailure(QStringLiteral(QT_TRANSLATE_NOOP("Result", "写入失败")));
        }
    }
    if (!result.outcome.succeeded()) {
        result.md5.clear();
        // Bytes that are not the picture, or not all written, are not worth
        // continuing; those cut off on the way may be.
        if (file && result.outcome.kind == TransferOutcome::Transient)
            file->keepOrDiscard();
        else if (file)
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
    , writers(new QThreadPool(this))
    , hasher(std::make_unique<LaneHasher>(writers))
    , partNames(std::make_shared<QSet<QString>>())
    , transferTimeoutMs(TRANSFER_TIMEOUT_MS)
{
    writers->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network.configure(manager);
}

// The queue goes first: no reply it still tracks may call back into it. The
// downloads go before the manager their network replies came from, and before
// the pool their part files write on.
OSSApi::~OSSApi()
{
    delete queue;
    qDeleteAll(findChildren<DownloadReply *>(Qt::FindDirectChildrenOnly));
    delete manager;
}

RequestHandle OSSApi::upload(const QString &md5, const QString &path, const QObject *context,
                             Completion<UploadResult> done)
{
    return queue->submit(
        uploadUrl(), [this, md5, path] { return startUpload(md5, path); }, context,
        [md5, done = std::move(done)](QNetworkReply *reply) {
            // No reply: the file could not be opened, and nothing was sent.
            done({md5, reply ? finishedTransfer(reply, "uploadReply:")
                             : TransferOutcome::localFailure(QStringLiteral(QT_TRANSLATE_NOOP("Result", "无法读取文件")))});
        },
        gate);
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
    // No file's name holds a NUL, but Qt would open the path cut at it: another
    // file, under a name that is not its own.
    if (path.contains(QChar(0)))
        return nullptr;
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return nullptr;
    }

    // The policy is fixed, so its Base64 and signature are too.
    static const QString policy = QString::fromLatin1(policyDocument().toBase64());
    static const QString signature = sign(OSS_ACCESS_KEY_SECRET, policy);

    const QByteArray head = textPart("key", md5.toUtf8())
        + textPart("Content-Disposition", "attachment;filename=" + formName(path, NameQuoting::Unquoted))
        + textPart("OSSAccessKeyId", OSS_ACCESS_KEY_ID.toUtf8()) + textPart("policy", policy.toUtf8())
        + textPart("Signature", signature.toUtf8())
        + partHead("Content-Disposition: form-data; name=\"file\"; filename=\""
                   + formName(path, NameQuoting::Quoted) + "\"\r\nContent-Type: application/octet-stream\r\n");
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
    return QString::fromLatin1(QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha1).toBase64());
}

RequestHandle OSSApi::exists(const QString &md5, const QObject *context, Completion<ProbeResult> done)
{
    const QUrl url = probeUrl(md5);
    return queue->submit(
        url, [this, url] { return manager->get(pictureHostRequest(url, transferTimeoutMs)); }, context,
        [md5, done = std::move(done)](QNetworkReply *reply) { done({md5, finishedTransfer(reply, "existsReply:")}); },
        gate);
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
        downloadUrl(key), [this, key, targetPath, expectedMd5] { return startDownload(key, targetPath, expectedMd5); },
        context,
        [key, targetPath, expectedMd5, done = std::move(done)](QNetworkReply *reply) {
            done(finishedDownload(reply, key, targetPath, expectedMd5));
        },
        gate);
}

RequestHandle OSSApi::download(int id, const QString &key, const QString &targetPath)
{
    return download(key, targetPath, QString(), this, [this, id](const DownloadResult &result) {
        Q_EMIT finishDownload(result.outcome.succeeded(), id, result.outcome);
    });
}

QNetworkReply *OSSApi::startDownload(const QString &key, const QString &targetPath, const QString &expectedMd5)
{
    // The body goes to disk as it arrives, into a file beside the target that
    // replaces it only once the whole picture is written; a failed or called
    // off transfer leaves any existing file as it was. The part file is
    // created on the first bytes, so only transfers under way hold one open.
    // Only a checked download continues a kept part: the MD5 of the joined
    // file is all that tells it is the picture.
    auto *file = new PartFile(targetPath, expectedMd5, writers, hasher.get(), partNames);
    const QUrl url = downloadUrl(key);
    const int timeoutMs = transferTimeoutMs;
    QNetworkAccessManager *access = manager;
    auto *reply = new DownloadReply(
        [access, url, timeoutMs](qint64 offset) {
            QNetworkRequest request = pictureHostRequest(url, timeoutMs);
            if (offset > 0)
                request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
            return access->get(request);
        },
        file, expectedMd5, network.downloadLimiter(), &received, this);
    return reply;
}
