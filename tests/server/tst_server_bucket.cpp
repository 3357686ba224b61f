// The storage side of the stand-in: the signed browser-form PostObject on the
// bucket host, and reads with and without the resize query on the picture host.

#include "standinfixture.h"

#include "server/demodata.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QMessageAuthenticationCode>
#include <QTest>
#include <QXmlStreamReader>

namespace {

const QString BUCKET_URL = QStringLiteral("http://zamtu.oss.zamtu.test");
// Reads on this host take the object key as the whole path.
const QString IMAGE_URL = QStringLiteral("http://img.zamtu.test/");
// The form boundary; the test file's bytes start with part of it, so a parser that split on a
// partial match would cut the file.
const QByteArray BOUNDARY = "9431149156168";
// Asks for a fit into 1 by 1: a stored picture comes back as a 1x1 image, and a non-picture is
// refused, as the rows of pictureHostReads show.
const QString PROBE = QStringLiteral("?x-oss-process=image/resize,m_lfit,h_1,w_1");

// The tool's own policy: any key, 0..100 MiB, expiring in 2120.
const QByteArray TOOL_POLICY = "{\"expiration\": \"2120-01-01T12:00:00.000Z\",\"conditions\": "
                               "[[\"content-length-range\", 0, 104857600]]}";

// Base64 of the HMAC-SHA1 of the base64 policy text, keyed with the secret; the server compares it
// with one made from its own secret.
QByteArray signature(const QByteArray &policyBase64, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(policyBase64, secret, QCryptographicHash::Sha1).toBase64();
}

// A multipart/form-data body of the fields in order; the field named "file"
// becomes a file part.
QByteArray formBody(const QList<QPair<QByteArray, QByteArray>> &fields)
{
    // Each part ends with CRLF before the next delimiter, and the body ends with the closing
    // delimiter and a CRLF.
    QByteArray body;
    for (const auto &field : fields) {
        body += "--" + BOUNDARY + "\r\n";
        // The file part's filename holds non-ASCII characters and a drive path, so the server has
        // to find the part by its name field, not by its filename.
        if (field.first == "file")
            body += "Content-Disposition: form-data; name=\"file\"; filename=\"C:/图片/红烧肉.jpg\"\r\n"
                    "Content-Type: application/octet-stream\r\n";
        else
            body += "Content-Disposition: form-data; name=\"" + field.first + "\"\r\n";
        body += "\r\n" + field.second + "\r\n";
    }
    return body + "--" + BOUNDARY + "--\r\n";
}

// Descends into Error, returns the text of the first Code, and skips any other element; a body
// that is empty, not XML or without Code gives an empty string, which is what the success rows
// expect.
QString errorCode(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("Error"))
            continue;
        if (reader.name() == QLatin1String("Code"))
            return reader.readElementText();
        reader.skipCurrentElement();
    }
    return QString();
}

// An in-memory PNG of one colour; the tests read its size back with QImage::fromData.
QByteArray pictureBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

using Fields = QList<QPair<QByteArray, QByteArray>>;

} // namespace

Q_DECLARE_METATYPE(Fields)

class TestServerBucket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void postObjectOutcome_data();
    void postObjectOutcome();
    void postObjectNeedsMultipartForm();
    void pictureHostReads_data();
    void pictureHostReads();
    void rangeReads_data();
    void rangeReads();
    void cutAnswer_endsEarlyOnceThenServesWhole();

private:
    StandInFixture standIn;
};

void TestServerBucket::initTestCase()
{
    // Started without demo data, so the store holds only the two objects put here: a 300x200
    // picture and a text that does not decode as one.
    QVERIFY(standIn.start(false));
    QVERIFY(standIn.server().objectStore().put(QStringLiteral("picture"), pictureBytes(300, 200)));
    QVERIFY(standIn.server().objectStore().put(QStringLiteral("notes"), "plain text, no picture"));
}

void TestServerBucket::postObjectOutcome_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");    // error code, empty on success
    QTest::addColumn<QString>("message"); // part of the error message

    // These must match the server's compiled-in access key id and secret for the accepted rows to
    // be stored; the wrong signature row signs with another secret.
    const QByteArray keyId = "LTAIzamtuDev2026";
    const QByteArray secret = "ZamtuDevSecretKey0123456789abc";
    // The fields come in the order the tool sends them, with the file part last; the signature is
    // made over the base64 policy, not over the JSON.
    const auto signedForm = [&](const QByteArray &key, const QByteArray &policyJson, const QByteArray &file,
                                const QByteArray &signingSecret) {
        const QByteArray policy = policyJson.toBase64();
        return Fields{{"key", key},
                      {"Content-Disposition", "attachment;filename=C:/图片/红烧肉.jpg"},
                      {"OSSAccessKeyId", keyId},
                      {"policy", policy},
                      {"Signature", signature(policy, signingSecret)},
                      {"file", file}};
    };
    // File bytes that hold a line break, dashes and the boundary's digits.
    const QByteArray file = "\x89PNG\r\n\r\n--9431149156\r\n--" + QByteArray(64, '\0') + "end";
    // The tool's own form; each refused variant has a key of its own, so that
    // nothing stored by another row can hide a wrongly stored upload.
    const auto good = [&](const QByteArray &key) { return signedForm(key, TOOL_POLICY, file, secret); };

    QTest::newRow("accepted") << good("k-accepted") << 204 << QString() << QString();
    QTest::newRow("wrong signature") << signedForm("k-bad-sig", TOOL_POLICY, file, "another secret") << 403
                                     << QStringLiteral("SignatureDoesNotMatch")
                                     << QStringLiteral("The request signature we calculated does not match");
    Fields unknownKey = good("k-unknown-id");
    // Index 2 is the access key id field in signedForm's order; only the id changes, while the
    // signature still matches the secret.
    unknownKey[2].second = "LTAIsomebodyElse";
    QTest::newRow("unknown access key") << unknownKey << 403 << QStringLiteral("InvalidAccessKeyId")
                                        << QStringLiteral("does not exist in our records");
    QTest::newRow("expired policy")
        << signedForm("k-expired",
                      "{\"expiration\": \"2020-01-01T12:00:00.000Z\",\"conditions\": [[\"content-length-range\", 0, 100]]}",
                      file, secret)
        << 403 << QStringLiteral("AccessDenied") << QStringLiteral("Invalid according to Policy: Policy expired.");
    // A range of 1 to 10 bytes: ten bytes pass, eleven are too large, and an empty file is too
    // small.
    const QByteArray tenBytes = "{\"expiration\": \"2120-01-01T12:00:00.000Z\",\"conditions\": "
                                "[[\"content-length-range\", 1, 10]]}";
    QTest::newRow("file over the length range") << signedForm("k-large", tenBytes, "0123456789A", secret) << 400
                                                << QStringLiteral("EntityTooLarge")
                                                << QStringLiteral("exceeds the maximum allowed size");
    QTest::newRow("file at the top of the range") << signedForm("k-ten", tenBytes, "0123456789", secret) << 204
                                                  << QString() << QString();
    // Past every 64-bit length: no number to compare the file's size with.
    QTest::newRow("length range beyond 64 bits")
        << signedForm("k-huge-range",
                      "{\"expiration\": \"2120-01-01T12:00:00.000Z\",\"conditions\": "
                      "[[\"content-length-range\", 0, 1e300]]}",
                      file, secret)
        << 400 << QStringLiteral("InvalidPolicyDocument") << QStringLiteral("Invalid content-length-range");
    QTest::newRow("empty file under the range") << signedForm("k-small", tenBytes, "", secret) << 400
                                                << QStringLiteral("EntityTooSmall") << QStringLiteral("smaller");
    QTest::newRow("key condition not met")
        << signedForm("k-other",
                      "{\"expiration\": \"2120-01-01T12:00:00.000Z\",\"conditions\": [[\"starts-with\", \"$key\", "
                      "\"user/\"]]}",
                      file, secret)
        << 403 << QStringLiteral("AccessDenied") << QStringLiteral("Policy Condition failed");
    QTest::newRow("policy not JSON") << signedForm("k-json", "not json", file, secret) << 400
                                     << QStringLiteral("InvalidPolicyDocument") << QStringLiteral("Invalid Policy");
    QTest::newRow("policy without conditions")
        << signedForm("k-nocond", "{\"expiration\": \"2120-01-01T12:00:00.000Z\"}", file, secret) << 400
        << QStringLiteral("InvalidPolicyDocument") << QStringLiteral("Invalid Policy");

    Fields fileFirst = good("k-file-first");
    // Moves the file part from last to first; the server wants it last and refuses the form as
    // malformed.
    fileFirst.move(fileFirst.size() - 1, 0);
    QTest::newRow("file part not last") << fileFirst << 400 << QStringLiteral("MalformedPOSTRequest")
                                        << QStringLiteral("not well-formed");
    Fields noFile = good("k-no-file");
    // The file part is last, so this drops it.
    noFile.removeLast();
    QTest::newRow("no file part") << noFile << 400 << QStringLiteral("MalformedPOSTRequest")
                                  << QStringLiteral("not well-formed");
    // Each of these fields is required; the key field's own row has no key, so postObjectOutcome
    // checks no stored object for it.
    for (const QByteArray &name : {QByteArray("key"), QByteArray("policy"), QByteArray("Signature")}) {
        Fields missing = good("k-missing-" + name);
        missing.removeIf([&](const auto &field) { return field.first == name; });
        QTest::addRow("no %s field", name.constData())
            << missing << 400 << QStringLiteral("InvalidArgument") << QStringLiteral("must contain a field named");
    }
    Fields anonymous = good("k-anonymous");
    // Without an access key id the upload is anonymous, which the private bucket refuses.
    anonymous.removeIf([](const auto &field) { return field.first == "OSSAccessKeyId"; });
    QTest::newRow("anonymous upload to a private bucket") << anonymous << 403 << QStringLiteral("AccessDenied")
                                                          << QStringLiteral("bucket acl");
}

void TestServerBucket::postObjectOutcome()
{
    QFETCH(Fields, fields);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, message);

    // Empty when the row dropped the key field; then the store is not looked up at all.
    QString key;
    for (const auto &field : fields) {
        if (field.first == "key")
            key = QString::fromUtf8(field.second);
    }
    // Only a last part named file gives bytes that are expected in the store.
    const QByteArray file = fields.last().first == "file" ? fields.last().second : QByteArray();
    const auto answer = standIn.post(BUCKET_URL, formBody(fields),
                                     {{"Content-Type", "multipart/form-data; boundary=" + BOUNDARY}});

    QCOMPARE(answer.status, status);
    QCOMPARE(errorCode(answer.body), code);
    QVERIFY2(QString::fromUtf8(answer.body).contains(message), answer.body.constData());
    // Each row's key is its own, so an object stored by an earlier row cannot pass or fail this
    // check.
    const auto stored = key.isEmpty() ? std::nullopt : standIn.server().objectStore().get(key);
    if (code.isEmpty()) {
        QVERIFY(stored.has_value());
        QCOMPARE(*stored, file);
    } else {
        // Every refusal comes as an XML error document.
        QCOMPARE(answer.contentType, QByteArray("application/xml"));
        QVERIFY(!stored.has_value());
    }
}

void TestServerBucket::postObjectNeedsMultipartForm()
{
    // The fixture's post sends a urlencoded content type, which the bucket refuses as malformed.
    const auto plain = standIn.post(BUCKET_URL, "key=a&file=b");
    QCOMPARE(plain.status, 400);
    QCOMPARE(errorCode(plain.body), QStringLiteral("MalformedPOSTRequest"));

    // The closing delimiter cut off, as when the connection broke mid-upload.
    const QByteArray body = formBody({{"key", "k-cut"}, {"file", "bytes"}});
    // The last 8 bytes are the end of the boundary and the closing dashes and CRLF, so the final
    // delimiter line is incomplete.
    const auto cut = standIn.post(BUCKET_URL, body.left(body.size() - 8),
                                  {{"Content-Type", "multipart/form-data; boundary=" + BOUNDARY}});
    QCOMPARE(cut.status, 400);
    QCOMPARE(errorCode(cut.body), QStringLiteral("MalformedPOSTRequest"));
}

void TestServerBucket::pictureHostReads_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QSize>("pictureSize"); // of the answer body, when it is a picture

    QTest::newRow("stored picture") << IMAGE_URL + QStringLiteral("picture") << 200 << QString() << QSize(300, 200);
    QTest::newRow("stored picture, probe") << IMAGE_URL + QStringLiteral("picture") + PROBE << 200 << QString()
                                           << QSize(1, 1);
    // m_lfit keeps the aspect ratio inside 30x30: the width limits, 300 / 30 = 10, so the height
    // becomes 200 / 10 = 20.
    QTest::newRow("stored picture, resize to fit") << IMAGE_URL + QStringLiteral("picture?x-oss-process=image/resize,m_lfit,w_30,h_30")
                                                   << 200 << QString() << QSize(30, 20);
    // The bucket host serves the same reads, with the key after the slash.
    QTest::newRow("stored picture, bucket host") << BUCKET_URL + QStringLiteral("/picture") << 200 << QString()
                                                 << QSize(300, 200);
    QTest::newRow("stored non-picture") << IMAGE_URL + QStringLiteral("notes") << 200 << QString() << QSize();
    // A probe of bytes that are not a picture is refused, though a plain read of the same object
    // succeeds.
    QTest::newRow("stored non-picture, probe") << IMAGE_URL + QStringLiteral("notes") + PROBE << 400
                                               << QStringLiteral("BadRequest") << QSize();
    // A key never stored gives NoSuchKey, with or without the probe.
    QTest::newRow("missing key") << IMAGE_URL + QStringLiteral("0123456789abcdef0123456789abcdef") << 404
                                 << QStringLiteral("NoSuchKey") << QSize();
    QTest::newRow("missing key, probe") << IMAGE_URL + QStringLiteral("0123456789abcdef0123456789abcdef") + PROBE
                                        << 404 << QStringLiteral("NoSuchKey") << QSize();
}

void TestServerBucket::pictureHostReads()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QSize, pictureSize);

    // Each read carries a Referer from the site's page.
    const auto answer = standIn.get(url, {{"Referer", "http://www.zamtu.test/index.php"}});
    QCOMPARE(answer.status, status);
    QCOMPARE(errorCode(answer.body), code);
    // An invalid size marks a row whose body is not a picture; when that row succeeds, its body
    // must be the text object unchanged.
    if (pictureSize.isValid())
        QCOMPARE(QImage::fromData(answer.body).size(), pictureSize);
    else if (code.isEmpty())
        QCOMPARE(answer.body, QByteArray("plain text, no picture"));
}

void TestServerBucket::rangeReads_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("body");

    // "notes" holds the 22 bytes "plain text, no picture".
    const QByteArray whole = "plain text, no picture";
    // Offsets are zero-based and inclusive: bytes=6- of 22 bytes covers 6 to 21, sixteen bytes.
    QTest::newRow("from an offset to the end") << QByteArray("bytes=6-") << 206 << QByteArray("bytes 6-21/22")
                                               << QByteArray("text, no picture");
    QTest::newRow("first bytes") << QByteArray("bytes=0-4") << 206 << QByteArray("bytes 0-4/22") << QByteArray("plain");
    QTest::newRow("last byte alone") << QByteArray("bytes=21-") << 206 << QByteArray("bytes 21-21/22")
                                     << QByteArray("e");
    // A suffix range counts from the end: the last 7 of 22 bytes start at offset 15.
    QTest::newRow("last bytes") << QByteArray("bytes=-7") << 206 << QByteArray("bytes 15-21/22")
                                << QByteArray("picture");
    // The storage service ignores a range it cannot serve and sends all.
    QTest::newRow("start at the end") << QByteArray("bytes=22-") << 200 << QByteArray() << whole;
    QTest::newRow("start past the end") << QByteArray("bytes=100-") << 200 << QByteArray() << whole;
    // A range that overruns only at its end is not clamped either; the whole object comes with
    // 200.
    QTest::newRow("end past the end") << QByteArray("bytes=6-100") << 200 << QByteArray() << whole;
    // Several ranges are not served as a multipart answer; the whole object comes instead.
    QTest::newRow("several ranges") << QByteArray("bytes=0-1,4-5") << 200 << QByteArray() << whole;
    // A unit other than bytes is not taken as a range request.
    QTest::newRow("malformed") << QByteArray("byte=0-4") << 200 << QByteArray() << whole;
}

void TestServerBucket::rangeReads()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, body);

    const auto answer = standIn.get(IMAGE_URL + QStringLiteral("notes"), {{"Range", range}});
    // Even an ignored range must not turn into a network error.
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.contentRange, contentRange);
    QCOMPARE(answer.body, body);
}

void TestServerBucket::cutAnswer_endsEarlyOnceThenServesWhole()
{
    StandInFixture cutting;
    QVERIFY(cutting.start(false));
    const QByteArray bytes = pictureBytes(300, 200);
    // The cut falls at 80% of the picture in integer arithmetic: a 1000-byte PNG would be cut
    // after 800 bytes.
    const qint64 cutAfter = bytes.size() * 8 / 10;
    QVERIFY(cutting.server().objectStore().put(QStringLiteral("picture"), bytes));
    cutting.server().options().cutAfterBytes = cutAfter;

    const auto first = cutting.get(IMAGE_URL + QStringLiteral("picture"));
    // The cut read shows as a network error, yet keeps the 200 status and the bytes that came
    // before the cut.
    QVERIFY(first.error != QNetworkReply::NoError);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.body, bytes.left(cutAfter));

    // Resuming from the cut offset is answered whole with 206, so the two bodies join into the
    // original; the cut happens only once.
    const auto rest = cutting.get(IMAGE_URL + QStringLiteral("picture"),
                                  {{"Range", "bytes=" + QByteArray::number(cutAfter) + '-'}});
    QCOMPARE(rest.error, QNetworkReply::NoError);
    QCOMPARE(rest.status, 206);
    QCOMPARE(first.body + rest.body, bytes);

    // Answers no longer than the limit are never cut.
    QVERIFY(cutting.server().objectStore().put(QStringLiteral("notes"), "plain text, no picture"));
    QCOMPARE(cutting.get(IMAGE_URL + QStringLiteral("notes")).body, QByteArray("plain text, no picture"));
}

QTEST_GUILESS_MAIN(TestServerBucket)
#include "tst_server_bucket.moc"
