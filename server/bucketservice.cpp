/*
 * Answers the bucket's two operations over an ObjectStore. The first is a multipart form upload:
 * its fields are checked one by one, it is authenticated by an HMAC-SHA1 of the policy under the
 * configured secret, and checkPostPolicy vets it before the object is stored. The second is a read
 * that returns the whole object, one byte range, or a resized picture. Every refusal goes through
 * error(), which passes the status, code and message to ossError together with the bucket host.
 * Successful answers carry a fresh request id, and uploads and plain reads add an ETag: the
 * upper-case hex MD5 of the content, in quotes.
 */
#include "server/bucketservice.h"

#include "server/multipartform.h"
#include "server/objectstore.h"
#include "server/osserror.h"
#include "server/postpolicy.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMessageAuthenticationCode>
#include <QMimeDatabase>

#include <climits>

namespace {

// Counts UTF-8 bytes, not characters, so a key of 400 three-byte characters is 1200 bytes and is
// refused.
const int MAX_KEY_BYTES = 1023;
const char PROCESS_QUERY[] = "x-oss-process";
constexpr QLatin1String SIGNATURE_MISMATCH(
    "The request signature we calculated does not match the signature you provided. "
    "Check your key and signing method.");
constexpr QLatin1String MALFORMED_POST(
    "The body of your POST request is not well-formed multipart/form-data.");
constexpr QLatin1String BUCKET_ACL_DENIED(
    "You have no right to access this object because of bucket acl.");

const int HTTP_PARTIAL_CONTENT = 206;

// The bytes first..last of an object of size bytes that a Range header asks
// for, as the storage service reads it by default: one range of the forms
// "bytes=a-b", "bytes=a-" or "bytes=-n" within the object. Anything else (no
// header, a malformed one, several ranges, a start past the end) is ignored,
// and the whole object is served with 200.
std::optional<QPair<qint64, qint64>> byteRange(const QByteArray &header, qint64 size)
{
    const QByteArray asked = header.trimmed();
    // An empty object never yields a range, so size - 1 below is never negative.
    if (!asked.startsWith("bytes=") || asked.contains(',') || size == 0)
        return std::nullopt;
    // mid(6) skips the six characters of the "bytes=" prefix.
    const QByteArray range = asked.mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray from = range.left(dash).trimmed();
    const QByteArray to = range.mid(dash + 1).trimmed();
    bool fromOk = false;
    bool toOk = false;
    // Both ends are parsed up front; which part is empty decides which result counts, so a failed
    // parse of an empty part does no harm.
    const qint64 first = from.toLongLong(&fromOk);
    const qint64 last = to.toLongLong(&toOk);
    if (from.isEmpty()) {
        // The last n bytes.
        if (!toOk || last <= 0 || last > size)
            return std::nullopt;
        // Suffix form: on a size of 10, "bytes=-3" gives 7..9. Asking for more than the object, as
        // "-11" does, is refused rather than clipped.
        return qMakePair(size - last, size - 1);
    }
    // A start at or past the end, such as 10 on a size of 10, falls back to the whole object.
    if (!fromOk || first < 0 || first >= size)
        return std::nullopt;
    // Open-ended form: "bytes=4-" on a size of 10 gives 4..9.
    if (to.isEmpty())
        return qMakePair(first, size - 1);
    // An end past the object is refused, not clipped: "bytes=2-10" on a size of 10 gives the whole
    // object with 200.
    if (!toOk || last < first || last >= size)
        return std::nullopt;
    return qMakePair(first, last);
}

} // namespace

BucketService::BucketService(const ServerOptions &options, ObjectStore &objects)
    : options(options)
    , objects(objects)
{
}

HttpAnswer BucketService::error(int status, const QString &code, const QString &message,
                                const QList<QPair<QString, QString>> &extra) const
{
    // Each error answer of this service passes through here, so each one names the bucket host.
    return ossError(status, code, message, options.bucketHost, extra);
}

HttpAnswer BucketService::postObject(const IncomingRequest &request) const
{
    const QByteArray boundary = multipartBoundary(request.header("Content-Type"));
    // The boundary comes from the Content-Type header; a body that cannot be split on it is
    // answered as malformed.
    const auto parsed = parseMultipartForm(request.body, boundary);
    if (!parsed)
        return error(400, QStringLiteral("MalformedPOSTRequest"), MALFORMED_POST);
    const QList<FormField> &fields = *parsed;

    // The file is the last field, and only the last one is a file.
    if (fields.isEmpty() || fields.last().name.compare("file", Qt::CaseInsensitive) != 0)
        return error(400, QStringLiteral("MalformedPOSTRequest"), MALFORMED_POST);
    // The condition i + 1 < size stops before the last field, so only the earlier fields are
    // checked for a second file; the name comparison ignores case.
    for (qsizetype i = 0; i + 1 < fields.size(); ++i) {
        if (fields.at(i).name.compare("file", Qt::CaseInsensitive) == 0)
            return error(400, QStringLiteral("MalformedPOSTRequest"), MALFORMED_POST);
    }
    const FormField &file = fields.last();

    // The key is required before any credential is looked at, so a form without one gets
    // InvalidArgument even when it is unsigned.
    const FormField *keyField = findFormField(fields, "key");
    if (!keyField)
        return error(400, QStringLiteral("InvalidArgument"),
                     QStringLiteral("Bucket POST must contain a field named 'key'."),
                     {{QStringLiteral("ArgumentName"), QStringLiteral("key")}});
    QString key = QString::fromUtf8(keyField->value);
    // The placeholder takes only the last path part of the uploaded file's name. For example, the
    // key "up/${filename}" with the file name "pics/cat.png" becomes "up/cat.png".
    key.replace(QLatin1String("${filename}"), QFileInfo(QString::fromUtf8(file.fileName)).fileName());
    const QByteArray keyBytes = key.toUtf8();
    // The key is checked after substitution: an empty result, one over 1023 bytes, or one starting
    // with either slash is refused.
    if (keyBytes.isEmpty() || keyBytes.size() > MAX_KEY_BYTES || key.startsWith(QLatin1Char('/'))
        || key.startsWith(QLatin1Char('\\')))
        return error(400, QStringLiteral("InvalidObjectName"), QStringLiteral("The specified object is not valid."));

    const FormField *accessKeyField = findFormField(fields, "OSSAccessKeyId");
    // A missing access key id is answered as a 403 access denial, unlike the missing policy or
    // signature, which get 400 with the argument named.
    if (!accessKeyField)
        return error(403, QStringLiteral("AccessDenied"), BUCKET_ACL_DENIED);
    const QString accessKeyId = QString::fromUtf8(accessKeyField->value);
    const FormField *policyField = findFormField(fields, "policy");
    if (!policyField)
        return error(400, QStringLiteral("InvalidArgument"),
                     QStringLiteral("Bucket POST must contain a field named 'policy'. If it is specified, "
                                    "please check the order of the fields."),
                     {{QStringLiteral("ArgumentName"), QStringLiteral("policy")}});
    const FormField *signatureField = findFormField(fields, "Signature");
    if (!signatureField)
        return error(400, QStringLiteral("InvalidArgument"),
                     QStringLiteral("Bucket POST must contain a field named 'Signature'. If it is specified, "
                                    "please check the order of the fields."),
                     {{QStringLiteral("ArgumentName"), QStringLiteral("Signature")}});

    // The id is compared only after all three fields are known to be present.
    if (accessKeyId != options.accessKeyId)
        return error(403, QStringLiteral("InvalidAccessKeyId"),
                     QStringLiteral("The OSS Access Key Id you provided does not exist in our records."),
                     {{QStringLiteral("OSSAccessKeyId"), accessKeyId}});

    const QByteArray policy = policyField->value;
    // The expected signature is the Base64 form of HMAC-SHA1 over the policy field's raw bytes,
    // keyed with the secret's UTF-8 bytes.
    const QByteArray expected = QMessageAuthenticationCode::hash(policy, options.accessKeySecret.toUtf8(),
                                                                 QCryptographicHash::Sha1)
                                    .toBase64();
    // The comparison is byte for byte; on a mismatch, the provided signature and the policy, as
    // the string to sign, are echoed in the error's extra fields.
    if (signatureField->value != expected)
        return error(403, QStringLiteral("SignatureDoesNotMatch"), SIGNATURE_MISMATCH,
                     {{QStringLiteral("OSSAccessKeyId"), accessKeyId},
                      {QStringLiteral("SignatureProvided"), QString::fromUtf8(signatureField->value)},
                      {QStringLiteral("StringToSign"), QString::fromUtf8(policy)}});

    // The policy is examined only after its signature matches; checkPostPolicy receives the final
    // key and the file's size, and it returns an answer only to refuse.
    if (const auto refusal = checkPostPolicy(policy, fields, key, file.value.size(), options.bucketHost,
                                             QDateTime::currentDateTimeUtc()))
        return *refusal;

    // Nothing is stored before this point, so every earlier refusal leaves the store unchanged.
    if (!objects.put(key, file.value))
        return error(500, QStringLiteral("InternalError"), QStringLiteral("We encountered an internal error. Please try again."));

    HttpAnswer answer;
    // Computed from the bytes just stored, in the same way getObject computes it on reads, so the
    // upload's ETag and later reads agree.
    const QByteArray etag = '"' + QCryptographicHash::hash(file.value, QCryptographicHash::Md5).toHex().toUpper() + '"';
    answer.headers = {{"Server", "AliyunOSS"}, {"ETag", etag}, {"x-oss-request-id", newRequestId()}};
    // Only the exact texts 200 and 201 are recognised; any other text, such as 202, gives 204 with
    // no body.
    const QString status = formFieldText(fields, "success_action_status");
    if (status == QLatin1String("200")) {
        answer.status = 200;
    } else if (status == QLatin1String("201")) {
        answer.status = 201;
        answer.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml")));
        // The bucket name is the bucket host's first dot-separated label, so the host "a.b.c"
        // gives "a"; the bucket name and the key are escaped for XML.
        answer.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PostResponse><Bucket>"
            + options.bucketHost.section(QLatin1Char('.'), 0, 0).toHtmlEscaped().toUtf8() + "</Bucket><Key>"
            + key.toHtmlEscaped().toUtf8() + "</Key><ETag>" + etag + "</ETag></PostResponse>";
    } else {
        answer.status = 204;
    }
    return answer;
}

HttpAnswer BucketService::getObject(const IncomingRequest &request) const
{
    // The path's leading slash is dropped to get the key, so a request for the root alone is
    // refused as an access denial.
    const QString key = request.path.mid(1);
    if (key.isEmpty())
        return error(403, QStringLiteral("AccessDenied"), BUCKET_ACL_DENIED);
    const auto bytes = objects.get(key);
    if (!bytes)
        return error(404, QStringLiteral("NoSuchKey"), QStringLiteral("The specified key does not exist."),
                     {{QStringLiteral("Key"), key}});

    // A process query takes precedence over Range, so a resized picture is always served whole and
    // without an ETag.
    if (request.query.hasQueryItem(QLatin1String(PROCESS_QUERY)))
        return imageProcess(request.query.queryItemValue(QLatin1String(PROCESS_QUERY), QUrl::FullyDecoded), *bytes);

    HttpAnswer answer;
    // Content-Type is sniffed from the stored bytes, not taken from anything given at upload.
    answer.headers = {{"Server", "AliyunOSS"},
                      {"Content-Type", QMimeDatabase().mimeTypeForData(*bytes).name().toLatin1()},
                      {"Accept-Ranges", "bytes"},
                      {"ETag", '"' + QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex().toUpper() + '"'},
                      {"x-oss-request-id", newRequestId()}};
    const qint64 size = bytes->size();
    // A usable Range gives 206 with a Content-Range header: bytes=0-99 on 1000 bytes gives "bytes
    // 0-99/1000" and a 100-byte body.
    if (const auto range = byteRange(request.header("Range"), size)) {
        answer.status = HTTP_PARTIAL_CONTENT;
        answer.headers.append({"Content-Range", "bytes " + QByteArray::number(range->first) + '-'
                                                    + QByteArray::number(range->second) + '/' + QByteArray::number(size)});
        // The length is last - first + 1 because both ends of the range are inclusive.
        answer.body = bytes->mid(range->first, range->second - range->first + 1);
    } else {
        answer.body = *bytes;
    }
    return answer;
}

// Serves "image/resize,m_lfit,w_W,h_H": the picture scaled to fit within W x H
// keeping its proportions, in its own format (PNG for formats Qt cannot write).
HttpAnswer BucketService::imageProcess(const QString &process, const QByteArray &bytes) const
{
    // Exactly two slash-separated steps are accepted, the first being image: "image/resize,w_100"
    // passes, while "image/resize/x" is refused.
    const QStringList steps = process.split(QLatin1Char('/'));
    if (steps.size() != 2 || steps.at(0) != QLatin1String("image"))
        return error(400, QStringLiteral("InvalidArgument"), QStringLiteral("Unsupported process: %1").arg(process));
    const QStringList params = steps.at(1).split(QLatin1Char(','));
    // split always yields at least one part, so at(0) exists even when the second step is empty.
    if (params.at(0) != QLatin1String("resize"))
        return error(400, QStringLiteral("InvalidArgument"),
                     QStringLiteral("Unsupported operation: %1").arg(params.at(0)));
    int width = 0;
    int height = 0;
    // Parameters may come in any order and may repeat; a later w_ or h_ replaces an earlier one,
    // and m_lfit is accepted without changing anything.
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QString &param = params.at(i);
        bool ok = true;
        if (param.startsWith(QLatin1String("w_")))
            width = QStringView(param).mid(2).toInt(&ok);
        else if (param.startsWith(QLatin1String("h_")))
            height = QStringView(param).mid(2).toInt(&ok);
        else if (param != QLatin1String("m_lfit"))
            ok = false;
        // A number that fails to parse, a negative one, or an unknown parameter refuses the whole
        // request, naming that parameter.
        if (!ok || width < 0 || height < 0)
            return error(400, QStringLiteral("InvalidArgument"),
                         QStringLiteral("Unsupported resize parameter: %1").arg(param));
    }
    // Zero means unset, so at least one side must be positive.
    if (width == 0 && height == 0)
        return error(400, QStringLiteral("MissingArgument"), QStringLiteral("Resize needs w or h."));

    QBuffer input;
    input.setData(bytes);
    QImageReader reader(&input);
    // The format is taken before the image is read, so the picture can be written back in the same
    // format.
    const QByteArray format = reader.format();
    QImage image = reader.read();
    if (image.isNull())
        return error(400, QStringLiteral("BadRequest"), QStringLiteral("The image format is not supported."));

    // An unset side becomes INT_MAX so that only the other side bounds the fit: a 400x200 picture
    // with w_100 becomes 100x50.
    const QSize bound(width > 0 ? width : INT_MAX, height > 0 ? height : INT_MAX);
    // expandedTo keeps each side at least 1 when a very thin picture would otherwise round a side
    // down to 0.
    image = image.scaled(image.size().scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A format the writer cannot produce falls back to PNG, and the Content-Type below follows the
    // format actually written.
    const QByteArray outFormat = QImageWriter::supportedImageFormats().contains(format) ? format : "png";
    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    image.save(&output, outFormat.constData());

    HttpAnswer answer;
    answer.headers = {{"Server", "AliyunOSS"},
                      {"Content-Type", "image/" + (outFormat == "jpg" ? QByteArray("jpeg") : outFormat)},
                      {"x-oss-request-id", newRequestId()}};
    answer.body = out;
    return answer;
}
