/*
 * Drives OSSApi, the storage client, against a local HTTP server to which every storage host is
 * routed as a proxy, and checks the exact requests it sends and the outcomes it reports. Two call
 * styles are covered. The first takes an integer id and answers through finishExists,
 * finishDownload and finishUpload, whose arguments are tags followed by a TransferOutcome. The
 * second takes a context object and a completion and returns a RequestHandle. Each test makes its
 * own OSSApi over the shared NetworkSetup, so a rate limit set on that setup must be lifted before
 * the test ends, and init() wipes the server's record and handler before every test.
 */
#include "storage/ossapi.h"

#include "base/constants.h"
#include "net/networksetup.h"
#include "net/ratelimiter.h"
#include "net/transferoutcome.h"
#include "standardform.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets ScriptedResponse be a column in outcomes_data and be copied out again by QFETCH.
Q_DECLARE_METATYPE(ScriptedResponse)

namespace {

// The policy every upload signs; the upload tests rebuild its base64 and signature from this text
// and compare the form field by field.
const char POLICY_TEXT[] = "{\"expiration\": \"2120-01-01T12:00:00.000Z\",\"conditions\": "
                           "[[\"content-length-range\", 0, 104857600]]}";
// Fixed multipart boundary: the expected bodies, the Content-Type check and the tricky file
// contents and names are all built around this exact text.
const char BOUNDARY[] = "9431149156168";
// The query a probe adds after the key on the picture host; outcomes() expects the probe's target
// to end with exactly this.
const char PROBE_QUERY[] = "?x-oss-process=image/resize,m_lfit,h_1,w_1";
// The upload address with the default hosts, the bucket name in front of the endpoint's host; it
// is compared only when defaultHosts() holds.
const char DEFAULT_UPLOAD_URL[] = "http://zamtu.oss.zamtu.test/";
const char MD5_A[] = "0123456789abcdef0123456789abcdef";
const char MD5_B[] = "fedcba9876543210fedcba9876543210";
// Content put at a download target beforehand, so that a failed or refused download can be seen to
// leave the earlier file as it was.
const char OLD_PICTURE[] = "the picture that was there before";
// Bound for each wait on one finish signal or completion; the standard parser below is given a
// longer one.
const int SIGNAL_TIMEOUT_MS = 10000;
const int PARSER_TIMEOUT_MS = 30000;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// One text field as the expected upload body lays it out: the delimiter line, a disposition header
// naming the field, a blank line, the raw value, then CRLF before the next delimiter.
QByteArray textPart(const QByteArray &name, const QByteArray &value)
{
    return QByteArray("--") + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + name
        + "\"\r\n\r\n" + value + "\r\n";
}

// A finish signal's tags (success, id and, for probes and uploads, md5),
// without the outcome that comes last.
QVariantList tags(const QList<QVariant> &arguments)
{
    // mid(0, size - 1) drops only the final argument: a probe's or upload's [true, 7, md5,
    // outcome] gives [true, 7, md5], and a download's [true, 12, outcome] gives [true, 12].
    return arguments.mid(0, arguments.size() - 1);
}

TransferOutcome outcomeOf(const QList<QVariant> &arguments)
{
    // The outcome is the last argument of each of the three finish signals, whatever the tags
    // before it.
    return arguments.last().value<TransferOutcome>();
}

// The header lines of a request in the order they arrived (request line left out).
QList<QByteArray> headerNames(const RecordedRequest &request)
{
    QList<QByteArray> names;
    // Lower-cased so that the count and order checks in the upload test do not depend on how the
    // client spells header names.
    for (const auto &header : request.headers)
        names.append(header.first.toLower());
    return names;
}

} // namespace

// All test functions share server and dir; network holds the upload and download limiters that two
// tests raise and then set back to 0.
class TestOssApi : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();

    void hmacSha1_agreesWithRfc2202_data();
    void hmacSha1_agreesWithRfc2202();
    void sign_fixedPolicyUnderKnownSecret();

    void upload_sendsExactFormRequest();
    void upload_anyFileName_leavesTheSixFieldsToAStandardParser_data();
    void upload_anyFileName_leavesTheSixFieldsToAStandardParser();
    void upload_streamsLargeFileIntact();
    void upload_unopenableFile_reportsFailureWithoutSending_data();
    void upload_unopenableFile_reportsFailureWithoutSending();

    void outcomes_data();
    void outcomes();

    void replies_finishingInReverseOrder_areMatchedByTheirTags();
    void download_unwritableTarget_reportsFailureAndLeavesNothing_data();
    void download_unwritableTarget_reportsFailureAndLeavesNothing();
    void download_largeBody_arrivesIntact();
    void download_keepsOnlyBytesOfTheExpectedMd5_data();
    void download_keepsOnlyBytesOfTheExpectedMd5();

    void transferThatMovesNothing_endsAsTimeOut_data();
    void transferThatMovesNothing_endsAsTimeOut();
    void transfersBeyondSixPerHost_waitUntimedInTheQueue();
    void cancel_dropsWaitingAndAbortsInFlight();
    void completionIsCalledOnceOnItsContextOnly();
    void transfersUnderALimit_takeTheirShareOfTime_data();
    void transfersUnderALimit_takeTheirShareOfTime();
    void eachClientMeasuresItsOwnTransfers();

private:
    bool defaultHosts() const;

    TestHttpServer server;
    // One folder for the whole run; each test picks its own file names in it, so files from
    // earlier tests may still be there.
    QTemporaryDir dir;
};

void TestOssApi::initTestCase()
{
    // A zero port means the server never listened and no request could reach it.
    QVERIFY(server.port() != 0);
    QVERIFY(dir.isValid());
    // Every storage host name resolves to the test server acting as proxy.
    qputenv("http_proxy", server.baseUrl().toLatin1());
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
}

void TestOssApi::init()
{
    // Clearing the handler as well as the record means a test that scripts nothing never gets the
    // previous test's answers, and requestCount counts this test alone.
    server.clear();
    server.setHandler(nullptr);
}

void TestOssApi::transfersUnderALimit_takeTheirShareOfTime_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("transfers");
    // 4 MiB at 1 MiB/s in all: 4 s, whether one transfer or two share the limit.
    QTest::newRow("one upload") << true << 1;
    QTest::newRow("two uploads together") << true << 2;
    QTest::newRow("one download") << false << 1;
    QTest::newRow("two downloads together") << false << 2;
}

// The one timed test: the limit is the behaviour. Generous bounds (±15 %).
void TestOssApi::transfersUnderALimit_takeTheirShareOfTime()
{
    QFETCH(bool, upload);
    QFETCH(int, transfers);
    // 1 MiB/s for 4 MiB gives expectedSeconds = 4; with the 0.15 tolerance the run must take
    // between 3.4 s and 4.6 s.
    const qint64 rate = 1024 * 1024;
    const qsizetype total = 4 * 1024 * 1024;
    const double expectedSeconds = double(total) / double(rate);
    const double tolerance = 0.15;

    // The total is split evenly: one transfer moves 4 MiB, each of two moves 2 MiB.
    const QByteArray content = patternBytes(total / transfers);
    server.setHandler([&](const RecordedRequest &request) {
        // Uploads are POSTs and get an empty 204; downloads are GETs and get the content.
        return request.method == "POST" ? ScriptedResponse::withStatus(204) : ScriptedResponse::ok(content);
    });
    RateLimiter *limiter = upload ? network.uploadLimiter() : network.downloadLimiter();
    limiter->setRate(rate);
    // The limiter lives in network and outlasts this OSSApi; the guard sets its rate back to 0
    // even when a check returns early, so later tests run unlimited.
    const auto lift = qScopeGuard([limiter] { limiter->setRate(0); });

    OSSApi api(network);
    int finished = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < transfers; ++i) {
        // upload false appears as 0 in the name, so downloads write limited-0-0 and limited-0-1,
        // the paths compared at the end.
        const QString path = dir.filePath(QStringLiteral("limited-%1-%2").arg(upload).arg(i));
        const auto done = [&finished](const auto &result) {
            QVERIFY2(result.outcome.succeeded(), qPrintable(result.outcome.reason));
            ++finished;
        };
        if (upload) {
            QVERIFY(writeFile(path, content));
            api.upload(QString::number(i), path, this, [done](const UploadResult &result) { done(result); });
        } else {
            api.download(QString::number(i), path, QString(), this, [done](const DownloadResult &result) { done(result); });
        }
    }
    // Waits up to three times the expected 4 s, 12 s in all, so a slow run reaches the timing
    // check and fails there with its time.
    QTRY_COMPARE_WITH_TIMEOUT(finished, transfers, int(expectedSeconds * 1000 * 3));
    const double seconds = double(clock.elapsed()) / 1000;
    QVERIFY2(seconds >= expectedSeconds * (1 - tolerance) && seconds <= expectedSeconds * (1 + tolerance),
             qPrintable(QStringLiteral("%1 s").arg(seconds)));

    // Every byte arrived, in order.
    QCOMPARE(server.requestCount(), transfers);
    for (int i = 0; i < transfers; ++i) {
        // An upload body wraps the file in the form, so the check is that it contains the content;
        // a download must hold exactly the content.
        if (upload)
            QVERIFY(server.requests().at(i).body.contains(content));
        else
            QCOMPARE(readFile(dir.filePath(QStringLiteral("limited-0-%1").arg(i))), content);
    }
}

// Two clients at once, one uploading, one downloading, as the two pages do:
// each measures its own bytes alone, while the limits hold for both together.
void TestOssApi::eachClientMeasuresItsOwnTransfers()
{
    // 512 KiB/s each way for 2 MiB each takes about 4 s per transfer, well inside the 15 s wait at
    // the end.
    const qint64 rate = 512 * 1024;
    const QByteArray content = patternBytes(2 * 1024 * 1024);
    server.setHandler([&](const RecordedRequest &request) {
        return request.method == "POST" ? ScriptedResponse::withStatus(204) : ScriptedResponse::ok(content);
    });
    network.uploadLimiter()->setRate(rate);
    network.downloadLimiter()->setRate(rate);
    const auto lift = qScopeGuard([this] {
        network.uploadLimiter()->setRate(0);
        network.downloadLimiter()->setRate(0);
    });

    OSSApi uploads(network);
    OSSApi downloads(network);
    // A third client on the same setup that starts nothing; it must read 0 both ways while the
    // other two are busy.
    OSSApi idle(network);
    const QString source = dir.filePath(QStringLiteral("measured-upload"));
    QVERIFY(writeFile(source, content));
    int finished = 0;
    uploads.upload(QStringLiteral("up"), source, this, [&finished](const UploadResult &) { ++finished; });
    downloads.download(QStringLiteral("down"), dir.filePath(QStringLiteral("measured-download")), QString(), this,
                       [&finished](const DownloadResult &) { ++finished; });

    // Waits until both clients have measured something before comparing, since the meters start at
    // 0.
    QTRY_VERIFY(uploads.uploadRate() > 0 && downloads.downloadRate() > 0);
    // Each client counts only its own direction of its own transfers, though all three share the
    // limiters.
    QCOMPARE(uploads.downloadRate(), 0);
    QCOMPARE(downloads.uploadRate(), 0);
    QCOMPARE(idle.uploadRate() + idle.downloadRate(), 0);
    // The limits read back from either client are the ones set on the shared setup.
    QCOMPARE(uploads.uploadLimit(), rate);
    QCOMPARE(downloads.downloadLimit(), rate);
    // Each way stays near its limit: the meters count what passed the limiter.
    QTRY_VERIFY_WITH_TIMEOUT(downloads.downloadRate() > rate / 2, 3000);
    // At most 1.3 times the limit: 524288 * 13 / 10 = 681574 bytes per second, since the meters
    // count what has passed the limiter.
    QVERIFY2(downloads.downloadRate() <= rate * 13 / 10, qPrintable(QString::number(downloads.downloadRate())));
    QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 15000);
}

bool TestOssApi::defaultHosts() const
{
    return OSS_ENDPOINT == QLatin1String("http://oss.zamtu.test") && OSS_BUCKET == QLatin1String("zamtu")
        && IMAGE_HOST == QLatin1String("http://img.zamtu.test");
}

void TestOssApi::hmacSha1_agreesWithRfc2202_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("digestHex");

    // RFC 2202 section 3, test cases 1, 2, 3, 6 and 7.
    QTest::newRow("20-byte key") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                 << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
    QTest::newRow("short text key") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                    << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    QTest::newRow("50-byte data") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                                  << QByteArray("125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    QTest::newRow("80-byte key hashed first")
        << QByteArray(80, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
    QTest::newRow("80-byte key, data over one block")
        << QByteArray(80, '\xaa')
        << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
        << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");

    // A key of exactly one block is used as it is, not hashed.
    QByteArray blockKey;
    for (int i = 1; i <= 64; ++i)
        blockKey.append(char(i));
    QTest::newRow("64-byte key used unchanged") << blockKey << QByteArray("Exactly one block of key")
                                                << QByteArray("85be21457ced3d7c44c0ed1d660fe49112857a23");
}

void TestOssApi::hmacSha1_agreesWithRfc2202()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, digestHex);

    // hmacSha1 returns base64 text; a 20-byte SHA-1 digest is six full groups of three bytes plus
    // two left over, hence 28 characters ending in a single '='.
    const QString result = OSSApi::hmacSha1(key, data);
    QCOMPARE(result.size(), 28);
    QVERIFY(result.endsWith(QLatin1Char('=')) && !result.endsWith(QLatin1String("==")));
    // Decoded and written as hex, the result must equal the row's digest.
    QCOMPARE(QByteArray::fromBase64(result.toLatin1()).toHex(), digestHex);
    // It must also match Qt's own HMAC-SHA1 over the same data and key, byte for byte.
    QCOMPARE(result.toLatin1(), QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha1).toBase64());
}

void TestOssApi::sign_fixedPolicyUnderKnownSecret()
{
    const QByteArray policy(POLICY_TEXT);
    // 97 bytes base64-encode to 4 * ceil(97 / 3) = 132 characters; any change to the policy text
    // shows up here first.
    QCOMPARE(policy.size(), 97);
    const QString policyBase64 = QString::fromLatin1(policy.toBase64());
    QCOMPARE(policyBase64.size(), 132);

    // sign() takes the secret first and signs the policy's base64 text, not its JSON.
    const QString signature = OSSApi::sign(QStringLiteral("A-known-signing-secret"), policyBase64);
    QCOMPARE(signature, QStringLiteral("FH4EdG9WuK+o95kZkFeffuE4lyI="));
    // The fixed expectation above is confirmed to be the HMAC-SHA1 of the base64 policy under that
    // same secret.
    QCOMPARE(signature.toLatin1(),
             QMessageAuthenticationCode::hash(policyBase64.toLatin1(), "A-known-signing-secret",
                                              QCryptographicHash::Sha1)
                 .toBase64());

    // For the built-in secret only agreement with Qt's HMAC over its UTF-8 bytes is checked, so
    // the check holds for any build's secret.
    const QString compiledIn = OSSApi::sign(OSS_ACCESS_KEY_SECRET, policyBase64);
    QCOMPARE(compiledIn.toLatin1(),
             QMessageAuthenticationCode::hash(policyBase64.toLatin1(), OSS_ACCESS_KEY_SECRET.toUtf8(),
                                              QCryptographicHash::Sha1)
                 .toBase64());
}

void TestOssApi::upload_sendsExactFormRequest()
{
    if (!defaultHosts())
        QSKIP("built with storage hosts other than the defaults");
    // An empty 204 counts as a successful upload.
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::withStatus(204); });

    // A folder with a space and non-ASCII text: the form must carry the full path in UTF-8,
    // unescaped, since nothing in it needs escaping.
    const QString folder = dir.filePath(QStringLiteral("风景 素材"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/山水画.jpg");
    // The file ends with CRLF, two dashes and the boundary, the text of a delimiter, and must
    // still be sent byte for byte.
    const QByteArray content = QByteArray("\xff\xd8\xff\xe0") + patternBytes(1000) + "\r\n--" + BOUNDARY;
    QVERIFY(writeFile(path, content));

    OSSApi api(network);
    QSignalSpy finished(&api, &OSSApi::finishUpload);
    // Signal form: id 7 and the key, reported later through finishUpload.
    api.upload(7, QString::fromLatin1(MD5_A), path);
    QVERIFY(finished.wait(SIGNAL_TIMEOUT_MS));
    QCOMPARE(finished.count(), 1);
    // Success, the id and the key come back as the tags.
    QCOMPARE(tags(finished.at(0)), (QVariantList{true, 7, QString::fromLatin1(MD5_A)}));

    QCOMPARE(server.requestCount(), 1);
    const RecordedRequest &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    // Through the proxy the request line holds the whole address, with the bucket in the host
    // name.
    QCOMPARE(request.target, QByteArray(DEFAULT_UPLOAD_URL));
    QCOMPARE(request.header("Host"), QByteArray("zamtu.oss.zamtu.test"));
    // Header values are compared exactly as the client sends them.
    QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0 (Windows; U; Windows NT 6.1; zh-CN; rv:1.9.2.6)"));
    QCOMPARE(request.header("Content-Type"), QByteArray("multipart/form-data; boundary=9431149156168"));
    QCOMPARE(request.header("Accept"), QByteArray("text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2"));
    // Uploads carry no Referer; probes and downloads carry the site address (see outcomes()).
    QVERIFY(!request.hasHeader("Referer"));

    const QList<QByteArray> names = headerNames(request);
    // Content-Type must appear once only, and User-Agent, Content-Type and Accept must come in
    // that order.
    QCOMPARE(names.count("content-type"), 1);
    QVERIFY(names.indexOf("user-agent") < names.indexOf("content-type"));
    QVERIFY(names.indexOf("content-type") < names.indexOf("accept"));

    const QByteArray policyBase64 = QByteArray(POLICY_TEXT).toBase64();
    const QByteArray signature =
        QMessageAuthenticationCode::hash(policyBase64, OSS_ACCESS_KEY_SECRET.toUtf8(), QCryptographicHash::Sha1)
            .toBase64();
    // A 20-byte digest in base64, as in hmacSha1_agreesWithRfc2202.
    QCOMPARE(signature.size(), 28);
    const QByteArray utf8Path = path.toUtf8();
    // Five text fields in this order with raw values: the key, an attachment disposition naming
    // the full path, the access key id, the base64 policy and its signature; then the file part
    // with the same path as filename, octet-stream type and the bytes; then the closing delimiter.
    const QByteArray expectedBody = textPart("key", MD5_A)
        + textPart("Content-Disposition", "attachment;filename=" + utf8Path)
        + textPart("OSSAccessKeyId", OSS_ACCESS_KEY_ID.toUtf8())
        + textPart("policy", policyBase64)
        + textPart("Signature", signature)
        + "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + utf8Path
        + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n"
        + "--" + BOUNDARY + "--\r\n";
    QCOMPARE(request.body, expectedBody);
    // Content-Length equals the whole body's size, so the body went with a fixed length.
    QCOMPARE(request.header("Content-Length"), QByteArray::number(expectedBody.size()));
}

void TestOssApi::upload_anyFileName_leavesTheSixFieldsToAStandardParser_data()
{
    QTest::addColumn<QString>("name");
    // The name as a standard parser reads it back, in the file part's
    // filename="…" and in the "Content-Disposition" field's value.
    QTest::addColumn<QByteArray>("inFilePart");
    QTest::addColumn<QByteArray>("inField");

    const auto row = [](const char *tag, const QString &name, const QByteArray &inFilePart,
                        const QByteArray &inField) { QTest::newRow(tag) << name << inFilePart << inField; };
    // Rows whose name must read back unchanged both in the file part and in the field.
    const auto same = [&row](const char *tag, const QString &name) {
        row(tag, name, name.toUtf8(), name.toUtf8());
    };

    same("ordinary", QStringLiteral("山水画.jpg"));
    // Inside the file part's quotes a '"' reads back as %22, while the field value has no quotes
    // to break and keeps the bare '"'.
    row("double quote", QStringLiteral("引号\"图.png"), "引号%22图.png", "引号\"图.png");
    row("quote at the end", QStringLiteral("结尾\""), "结尾%22", "结尾\"");
    // CR and LF read back as %0D and %0A in both places, so no name can open a header line or a
    // part of its own.
    row("lone CR", QStringLiteral("回车\r.png"), "回车%0D.png", "回车%0D.png");
    row("LF", QStringLiteral("换\n行.png"), "换%0A行.png", "换%0A行.png");
    row("CRLF", QStringLiteral("a\r\nb.png"), "a%0D%0Ab.png", "a%0D%0Ab.png");
    // Would open a part of its own, a second key, in the signed form.
    row("boundary line and a key part",
        QStringLiteral("x\r\n--9431149156168\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nevil"),
        "x%0D%0A--9431149156168%0D%0AContent-Disposition: form-data; name=%22key%22%0D%0A%0D%0Aevil",
        "x%0D%0A--9431149156168%0D%0AContent-Disposition: form-data; name=\"key\"%0D%0A%0D%0Aevil");
    row("closing delimiter", QStringLiteral("a\r\n--9431149156168--\r\n.png"), "a%0D%0A--9431149156168--%0D%0A.png",
        "a%0D%0A--9431149156168--%0D%0A.png");
    // Semicolons, '=' and parameter-like text need no escape inside the quotes.
    same("parameters", QStringLiteral("图; name=key; filename=x=y.png"));
    same("tab", QStringLiteral("制\t表.png"));
    // Dashes and the boundary text with no line break before them cannot form a delimiter and pass
    // unchanged.
    same("leading dashes and the boundary", QStringLiteral("--9431149156168--.png"));
    same("emoji", QStringLiteral("😀表情👨‍👩‍👧.png"));
    // Sent decomposed, as the disk has it: no normalisation on the way.
    row("decomposed accents", QStringLiteral("Cafe\u0301 e\u0300te\u0301.png"),
        "Cafe\xcc\x81 e\xcc\x80te\xcc\x81.png", "Cafe\xcc\x81 e\xcc\x80te\xcc\x81.png");
    // 82 characters of three UTF-8 bytes each plus ".jpg": 82 * 3 + 4 = 250 bytes.
    same("250 bytes", QString(82, QChar(0x957f)) + QStringLiteral(".jpg"));
    // A backslash is sent as it is, even as the last character before the closing quote.
    same("backslash", QStringLiteral("反\\斜.png"));
    same("backslash at the end", QStringLiteral("尾\\"));
    // As browsers do, '%' is sent as it is: a name holding %22 reads back as
    // one holding a quote does.
    same("percent sign", QStringLiteral("百分%22号%.png"));
    // Other control and separator characters, some outside ASCII, pass unchanged.
    same("other control characters", QStringLiteral("\v\f\x1b\x7f\u0085\u2028.png"));
}

// The form as a standard multipart parser reads it, whatever the file is
// called: the six fields once each and in order, the key the MD5, the file's
// bytes whole, and the name readable (CR, LF and, inside the quotes, '"'
// written as %0D, %0A, %22).
void TestOssApi::upload_anyFileName_leavesTheSixFieldsToAStandardParser()
{
#ifndef Q_OS_LINUX
    QSKIP("the standard parser is Debian's python3-multipart");
#else
    QFETCH(QString, name);
    QFETCH(QByteArray, inFilePart);
    QFETCH(QByteArray, inField);
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::withStatus(204); });

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The file gets the row's name, so the path sent in the form ends with it.
    const QString path = folder.filePath(name);
    // Line breaks and dashes, but no delimiter: the boundary is fixed.
    const QByteArray content = patternBytes(3000) + "\r\n\r\n--\r\n-" + BOUNDARY + patternBytes(100, 7);
    QVERIFY(writeFile(path, content));
    // The key is the content's MD5, so the first field can be checked against it.
    const QString md5 = md5Hex(content);

    OSSApi api(network);
    QList<UploadResult> results;
    api.upload(md5, path, this, [&results](const UploadResult &result) { results.append(result); });
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, SIGNAL_TIMEOUT_MS);
    QVERIFY2(results.first().outcome.succeeded(), qPrintable(results.first().outcome.reason));
    QCOMPARE(server.requestCount(), 1);
    const RecordedRequest &request = server.requests().first();

    // The parser gets exactly the Content-Type and body the server received.
    const StandardFormReading form =
        readFormStandardly(request.header("Content-Type"), request.body, PARSER_TIMEOUT_MS);
    QVERIFY2(form.error.isEmpty(), qPrintable(form.error));
    QList<QByteArray> names;
    for (const StandardFormPart &part : form.parts)
        names.append(part.name);
    QCOMPARE(names, (QList<QByteArray>{"key", "Content-Disposition", "OSSAccessKeyId", "policy", "Signature", "file"}));
    // Every part but the last carries no filename: only the file part may.
    for (qsizetype i = 0; i + 1 < form.parts.size(); ++i)
        QVERIFY2(!form.parts.at(i).fileName.has_value(), form.parts.at(i).name.constData());

    // The form carries the full path, so each expected name is prefixed with the folder and '/'.
    const QByteArray folderPrefix = folder.path().toUtf8() + '/';
    const QByteArray policy = QByteArray(POLICY_TEXT).toBase64();
    QCOMPARE(form.parts.at(0).value, md5.toLatin1());
    QCOMPARE(form.parts.at(1).value, "attachment;filename=" + folderPrefix + inField);
    QCOMPARE(form.parts.at(2).value, OSS_ACCESS_KEY_ID.toUtf8());
    QCOMPARE(form.parts.at(3).value, policy);
    // The signature is recomputed from the same policy under the built-in secret.
    QCOMPARE(form.parts.at(4).value, OSSApi::sign(OSS_ACCESS_KEY_SECRET, QString::fromLatin1(policy)).toLatin1());
    const StandardFormPart &file = form.parts.at(5);
    // The filename read back is the full path with the name escaped as the row says.
    QCOMPARE(file.fileName, std::optional<QByteArray>(folderPrefix + inFilePart));
    QCOMPARE(file.contentType, QByteArray("application/octet-stream"));
    QVERIFY(file.value == content);
#endif
}

void TestOssApi::upload_streamsLargeFileIntact()
{
    // 6 MiB plus 123 bytes, large enough to be sent in pieces and not a round size.
    const qsizetype size = 6 * 1024 * 1024 + 123;
    const QByteArray content = patternBytes(size);
    const QString path = dir.filePath(QStringLiteral("大图.png"));
    QVERIFY(writeFile(path, content));
    // An empty 200 also counts as a successful upload.
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::ok({}); });

    OSSApi api(network);
    QSignalSpy finished(&api, &OSSApi::finishUpload);
    api.upload(3, QString::fromLatin1(MD5_B), path);
    QVERIFY(finished.wait(SIGNAL_TIMEOUT_MS));
    QCOMPARE(tags(finished.at(0)), (QVariantList{true, 3, QString::fromLatin1(MD5_B)}));

    QCOMPARE(server.requestCount(), 1);
    const QByteArray body = server.requests().first().body;
    const QByteArray fileHead = "Content-Type: application/octet-stream\r\n\r\n";
    // The text parts carry no Content-Type line, so the first occurrence opens the file's bytes.
    const qsizetype start = body.indexOf(fileHead) + fileHead.size();
    // If the header were missing, indexOf gives -1 and start becomes -1 + 42 = 41, not above the
    // 42-character header, so the check fails.
    QVERIFY(start > fileHead.size());
    const QByteArray closing = QByteArray("\r\n--") + BOUNDARY + "--\r\n";
    QVERIFY(body.endsWith(closing));
    // Only the file lies between its header and the closing delimiter, so the sizes must agree to
    // the byte.
    QCOMPARE(body.size() - closing.size() - start, size);
    QVERIFY(body.mid(start, size) == content);
}

void TestOssApi::upload_unopenableFile_reportsFailureWithoutSending_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << dir.filePath(QStringLiteral("不存在.jpg"));
    // Opening the path cut at the NUL would find this file, sent under a name
    // that is not its own.
    const QString cut = dir.filePath(QStringLiteral("空字符"));
    QVERIFY(writeFile(cut, "another picture"));
    QTest::newRow("a NUL in the name") << cut + QChar(0) + QStringLiteral("后半.jpg");
}

void TestOssApi::upload_unopenableFile_reportsFailureWithoutSending()
{
    QFETCH(QString, path);
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::ok({}); });
    OSSApi api(network);
    QSignalSpy finished(&api, &OSSApi::finishUpload);
    // Signal form with id 5; the path cannot be opened.
    api.upload(5, QString::fromLatin1(MD5_A), path);
    QCOMPARE(finished.count(), 0); // reported later, like any reply

    // A probe sent after the upload overtakes nothing: once it is answered, an
    // upload request would have reached the server before it.
    QSignalSpy probed(&api, &OSSApi::finishExists);
    api.exists(6, QString::fromLatin1(MD5_A));
    QVERIFY(probed.wait(SIGNAL_TIMEOUT_MS));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(tags(finished.at(0)), (QVariantList{false, 5, QString::fromLatin1(MD5_A)}));
    // Not opening the file is a LocalFailure, not a network outcome.
    QCOMPARE(outcomeOf(finished.at(0)).kind, TransferOutcome::LocalFailure);
    // Only the probe reached the server: the upload was never sent.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests().first().method, QByteArray("GET"));
}

void TestOssApi::outcomes_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");

    // A body of 8 + 4096 bytes, used by the success row with a body and by the truncated row.
    const QByteArray picture = "\x89PNG\r\n\x1a\n" + patternBytes(4096);
    // A redirect target on another path; a followed redirect would show up as a request whose
    // target contains "elsewhere".
    const QList<QPair<QByteArray, QByteArray>> elsewhere{{"Location", "http://img.zamtu.test/elsewhere"}};
    ScriptedResponse truncated = ScriptedResponse::ok(picture);
    // Sent as a 200 but closed before the whole body is out.
    truncated.truncate = true;

    // Kinds go in the table as int and are compared as int.
    const int done = TransferOutcome::Succeeded;
    const int refused = TransferOutcome::Refused;
    const int again = TransferOutcome::Transient;
    // The 2xx rows and the unfollowed 3xx rows are successes with an empty reason.
    QTest::newRow("200 with body") << ScriptedResponse::ok(picture) << true << done << QString();
    QTest::newRow("200 empty") << ScriptedResponse::ok({}) << true << done << QString();
    QTest::newRow("204") << ScriptedResponse::withStatus(204) << true << done << QString();
    // A redirect's own body is what a download then writes to the target.
    QTest::newRow("301 not followed") << ScriptedResponse{301, elsewhere, "moved"} << true << done << QString();
    QTest::newRow("302 not followed") << ScriptedResponse{302, elsewhere, {}} << true << done << QString();
    // 403 and 404 are Refused, with "HTTP" and the status as reason.
    QTest::newRow("403") << ScriptedResponse::withStatus(403, "<Error>AccessDenied</Error>") << false << refused
                         << QStringLiteral("HTTP 403");
    QTest::newRow("404") << ScriptedResponse::withStatus(404, "<Error>NoSuchKey</Error>") << false << refused
                         << QStringLiteral("HTTP 404");
    // 429 and the 5xx statuses are Transient.
    QTest::newRow("429") << ScriptedResponse::withStatus(429, "slow down") << false << again
                         << QStringLiteral("HTTP 429");
    QTest::newRow("500") << ScriptedResponse::withStatus(500, "<Error>InternalError</Error>") << false << again
                         << QStringLiteral("HTTP 500");
    QTest::newRow("503") << ScriptedResponse::withStatus(503) << false << again << QStringLiteral("HTTP 503");
    // A closed connection and a body cut short are both Transient with one shared reason text.
    QTest::newRow("dropped connection") << ScriptedResponse::dropped() << false << again
                                        << QStringLiteral("连接被关闭");
    QTest::newRow("truncated body") << truncated << false << again << QStringLiteral("连接被关闭");
}

// Each row answers a probe, a download and an upload alike.
void TestOssApi::outcomes()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(bool, success);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    // The response is copied into the handler, so every request in the row gets the same answer.
    server.setHandler([response](const RecordedRequest &) { return response; });
    auto checkOutcome = [&](const QList<QVariant> &arguments) {
        const TransferOutcome outcome = outcomeOf(arguments);
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.reason, reason);
    };

    const QString md5 = QString::fromLatin1(MD5_A);
    const QString target = dir.filePath(QStringLiteral("outcome/图片.jpg"));
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    // The target already holds OLD_PICTURE, so a failed download can be seen to leave it
    // untouched.
    QVERIFY(writeFile(target, OLD_PICTURE));
    const QString source = dir.filePath(QStringLiteral("outcome-source.jpg"));
    QVERIFY(writeFile(source, "picture bytes"));

    OSSApi api(network);
    QSignalSpy probed(&api, &OSSApi::finishExists);
    QSignalSpy downloaded(&api, &OSSApi::finishDownload);
    QSignalSpy uploaded(&api, &OSSApi::finishUpload);

    // The network layer may send a request again on a connection dropped before
    // any answer; every copy must be the same request.
    auto requestsSince = [this](int first) { return server.requests().mid(first); };

    api.exists(11, md5);
    QVERIFY(probed.wait(SIGNAL_TIMEOUT_MS));
    QCOMPARE(tags(probed.at(0)), (QVariantList{success, 11, md5}));
    checkOutcome(probed.at(0));
    // first marks where the download's requests begin in the server's record.
    int first = server.requestCount();
    QVERIFY(first >= 1);
    for (const RecordedRequest &probe : requestsSince(0)) {
        QCOMPARE(probe.method, QByteArray("GET"));
        // Each probe is a GET on the picture host at the key plus PROBE_QUERY, with the site
        // address as Referer.
        QCOMPARE(probe.target, (IMAGE_HOST + QLatin1Char('/') + md5 + QLatin1String(PROBE_QUERY)).toUtf8());
        QCOMPARE(probe.header("Referer"), SITE_URL.toLatin1());
    }

    api.download(12, md5, target);
    QVERIFY(downloaded.wait(SIGNAL_TIMEOUT_MS));
    // Download tags are success and id only, without the key.
    QCOMPARE(tags(downloaded.at(0)), (QVariantList{success, 12}));
    checkOutcome(downloaded.at(0));
    QVERIFY(server.requestCount() > first);
    for (const RecordedRequest &fetch : requestsSince(first)) {
        QCOMPARE(fetch.method, QByteArray("GET"));
        // A download is a GET on the picture host at the bare key, with the same Referer.
        QCOMPARE(fetch.target, (IMAGE_HOST + QLatin1Char('/') + md5).toUtf8());
        QCOMPARE(fetch.header("Referer"), SITE_URL.toLatin1());
    }
    // Success writes the body as received, even a 301's "moved" or a 204's nothing; failure leaves
    // OLD_PICTURE.
    QCOMPARE(readFile(target), success ? response.body : QByteArray(OLD_PICTURE));
    // Only the target is left in its folder, whatever the outcome: no temporary or part file
    // remains.
    QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(target).fileName()});

    first = server.requestCount();
    api.upload(13, md5, source);
    QVERIFY(uploaded.wait(SIGNAL_TIMEOUT_MS));
    QCOMPARE(tags(uploaded.at(0)), (QVariantList{success, 13, md5}));
    checkOutcome(uploaded.at(0));
    QVERIFY(server.requestCount() > first);
    for (const RecordedRequest &post : requestsSince(first)) {
        QCOMPARE(post.method, QByteArray("POST"));
        QVERIFY(!post.hasHeader("Referer"));
    }

    // Redirects are answered, never followed.
    for (const RecordedRequest &request : server.requests())
        QVERIFY2(!request.target.contains("elsewhere"), request.target.constData());
    // Exactly one signal per call, across all three kinds.
    QCOMPARE(probed.count() + downloaded.count() + uploaded.count(), 3);
}

void TestOssApi::replies_finishingInReverseOrder_areMatchedByTheirTags()
{
    const QByteArray slowBody = "slow picture " + patternBytes(2000);
    const QByteArray fastBody = "fast picture " + patternBytes(1000);
    // Requests for MD5_A wait 400 ms; those for MD5_B are answered at once, its probe with 404.
    server.setHandler([&](const RecordedRequest &request) {
        ScriptedResponse response;
        if (request.target.contains(MD5_A)) {
            // A '?' in the target marks the probe.
            response = request.target.contains('?') ? ScriptedResponse::ok({}) : ScriptedResponse::ok(slowBody);
            response.delayMs = 400;
        } else {
            response = request.target.contains('?') ? ScriptedResponse::withStatus(404)
                                                    : ScriptedResponse::ok(fastBody);
        }
        return response;
    });

    const QString slowTarget = dir.filePath(QStringLiteral("slow.jpg"));
    const QString fastTarget = dir.filePath(QStringLiteral("fast.jpg"));
    OSSApi api(network);
    QSignalSpy probed(&api, &OSSApi::finishExists);
    QSignalSpy downloaded(&api, &OSSApi::finishDownload);
    // Calls go out in id order 1, 2, but the id 2 answers arrive first.
    api.exists(1, QString::fromLatin1(MD5_A));
    api.exists(2, QString::fromLatin1(MD5_B));
    api.download(1, QString::fromLatin1(MD5_A), slowTarget);
    api.download(2, QString::fromLatin1(MD5_B), fastTarget);

    QTRY_COMPARE_WITH_TIMEOUT(probed.count() + downloaded.count(), 4, SIGNAL_TIMEOUT_MS);
    // Signals come in answer order, and each carries its own request's id and key: 2 is absent, 1
    // present.
    QCOMPARE(tags(probed.at(0)), (QVariantList{false, 2, QString::fromLatin1(MD5_B)}));
    QCOMPARE(tags(probed.at(1)), (QVariantList{true, 1, QString::fromLatin1(MD5_A)}));
    QCOMPARE(tags(downloaded.at(0)), (QVariantList{true, 2}));
    QCOMPARE(tags(downloaded.at(1)), (QVariantList{true, 1}));
    QCOMPARE(readFile(slowTarget), slowBody);
    QCOMPARE(readFile(fastTarget), fastBody);
}

void TestOssApi::download_unwritableTarget_reportsFailureAndLeavesNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("mustNotExist");

    const QString missing = dir.filePath(QStringLiteral("缺少的目录"));
    QTest::newRow("folder missing") << missing + QStringLiteral("/图片.jpg") << missing;
    // A directory already at the target path; the download must leave it empty.
    QTest::newRow("target is a folder") << dir.filePath(QStringLiteral("a-folder")) << QString();
}

void TestOssApi::download_unwritableTarget_reportsFailureAndLeavesNothing()
{
    QFETCH(QString, target);
    QFETCH(QString, mustNotExist);
    const QString folderTarget = dir.filePath(QStringLiteral("a-folder"));
    // Made in both rows before the snapshot, so in the second row the target is a directory.
    QVERIFY(QDir().mkpath(folderTarget));
    // Snapshot of the folder: the failed download must create nothing and remove nothing.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::ok(patternBytes(256 * 1024)); });
    OSSApi api(network);
    QSignalSpy downloaded(&api, &OSSApi::finishDownload);
    api.download(21, QString::fromLatin1(MD5_A), target);
    QVERIFY(downloaded.wait(SIGNAL_TIMEOUT_MS));
    QCOMPARE(downloaded.count(), 1);
    QCOMPARE(tags(downloaded.at(0)), (QVariantList{false, 21}));
    QCOMPARE(outcomeOf(downloaded.at(0)).kind, TransferOutcome::LocalFailure);
    // A failed write is a LocalFailure with its fixed reason text.
    QCOMPARE(outcomeOf(downloaded.at(0)).reason, QStringLiteral("写入失败"));

    if (!mustNotExist.isEmpty())
        QVERIFY(!QFileInfo::exists(mustNotExist));
    QVERIFY(QFileInfo(folderTarget).isDir());
    QVERIFY(QDir(folderTarget).isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void TestOssApi::download_largeBody_arrivesIntact()
{
    const QByteArray picture = patternBytes(5 * 1024 * 1024 + 7);
    server.setHandler([&](const RecordedRequest &) { return ScriptedResponse::ok(picture); });
    const QString target = dir.filePath(QStringLiteral("large.jpg"));
    // An earlier, shorter file at the target must end up replaced by the whole body.
    QVERIFY(writeFile(target, OLD_PICTURE));

    OSSApi api(network);
    QSignalSpy downloaded(&api, &OSSApi::finishDownload);
    // MD5_B is only the key: this body's MD5 is another, and the signal-form download still
    // succeeds, so it does not check the body against the key.
    api.download(31, QString::fromLatin1(MD5_B), target);
    QVERIFY(downloaded.wait(SIGNAL_TIMEOUT_MS));
    QCOMPARE(tags(downloaded.at(0)), (QVariantList{true, 31}));
    QVERIFY(readFile(target) == picture);
}

void TestOssApi::download_keepsOnlyBytesOfTheExpectedMd5_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expectedMd5"); // empty: no check
    QTest::addColumn<bool>("earlierFile");
    QTest::addColumn<bool>("kept");

    const QByteArray body = "picture " + patternBytes(300 * 1024);
    const QString md5 = md5Hex(body);
    const QString other = md5Hex(body + 'x');
    QTest::newRow("matching") << body << md5 << false << true;
    QTest::newRow("matching, over an earlier file") << body << md5 << true << true;
    // An upper-case expected digest is accepted, and result.md5 still comes back as the lower-case
    // digest of the body.
    QTest::newRow("matching, upper-case key") << body << md5.toUpper() << false << true;
    QTest::newRow("no check") << body << QString() << true << true;
    QTest::newRow("mismatching") << body << other << false << false;
    QTest::newRow("mismatching, over an earlier file") << body << other << true << false;
    // A complete 200 one byte short fails the MD5 and is Refused, not reported as a transport
    // failure.
    QTest::newRow("cut short by one byte") << body.chopped(1) << md5 << true << false;
    // An empty body cannot match the expected digest.
    QTest::newRow("empty body") << QByteArray() << md5 << false << false;
}

void TestOssApi::download_keepsOnlyBytesOfTheExpectedMd5()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expectedMd5);
    QFETCH(bool, earlierFile);
    QFETCH(bool, kept);

    server.setHandler([&body](const RecordedRequest &) { return ScriptedResponse::ok(body); });
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("红烧肉.jpg"));
    if (earlierFile)
        QVERIFY(writeFile(target, OLD_PICTURE));

    OSSApi api(network);
    QObject context;
    QList<DownloadResult> results;
    // Callback form: MD5_A is the key and expectedMd5 the separate check, empty for none.
    api.download(QString::fromLatin1(MD5_A), target, expectedMd5, &context,
                 [&results](const DownloadResult &result) { results.append(result); });
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, SIGNAL_TIMEOUT_MS);
    const DownloadResult &result = results.first();
    QCOMPARE(result.targetPath, target);
    QCOMPARE(result.outcome.succeeded(), kept);
    if (kept) {
        QCOMPARE(readFile(target), body);
        QCOMPARE(result.md5, md5Hex(body));
        // A valid stamp that matches the file on disk comes only with a kept file.
        QVERIFY(result.stamp.isValid());
        QCOMPARE(result.stamp, fileStamp(target));
    } else {
        QCOMPARE(result.outcome.kind, TransferOutcome::Refused);
        QCOMPARE(result.outcome.reason, DOWNLOAD_MD5_MISMATCH);
        QVERIFY(result.md5.isEmpty());
        QVERIFY(!result.stamp.isValid());
        if (earlierFile)
            QCOMPARE(readFile(target), QByteArray(OLD_PICTURE));
    }
    // Nothing but the target, when there is one: no part file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             earlierFile || kept ? QStringList{QFileInfo(target).fileName()} : QStringList());
}

void TestOssApi::transferThatMovesNothing_endsAsTimeOut_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("probe") << "probe";
    QTest::newRow("upload") << "upload";
    QTest::newRow("download") << "download";
}

void TestOssApi::transferThatMovesNothing_endsAsTimeOut()
{
    QFETCH(QString, operation);
    // The server never answers, so nothing moves once the request is out.
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::hanging(); });
    const QString source = dir.filePath(QStringLiteral("hang-source.jpg"));
    QVERIFY(writeFile(source, "picture bytes"));
    const QString target = dir.filePath(QStringLiteral("hang-target.jpg"));

    OSSApi api(network);
    // 300 ms without movement ends the transfer.
    api.setTransferTimeout(300);
    QSignalSpy probed(&api, &OSSApi::finishExists);
    QSignalSpy uploaded(&api, &OSSApi::finishUpload);
    QSignalSpy downloaded(&api, &OSSApi::finishDownload);
    // The spy for this row's operation; the other two must stay silent.
    QSignalSpy &spy = operation == QLatin1String("probe") ? probed : operation == QLatin1String("upload") ? uploaded
                                                                                                         : downloaded;
    if (operation == QLatin1String("probe"))
        api.exists(1, QString::fromLatin1(MD5_A));
    else if (operation == QLatin1String("upload"))
        api.upload(1, QString::fromLatin1(MD5_A), source);
    else
        api.download(1, QString::fromLatin1(MD5_A), target);

    QVERIFY(spy.wait(SIGNAL_TIMEOUT_MS));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    const TransferOutcome outcome = outcomeOf(spy.at(0));
    QCOMPARE(outcome.kind, TransferOutcome::Transient);
    // A time-out is Transient with its own reason text.
    QCOMPARE(outcome.reason, QStringLiteral("超时"));
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(probed.count() + uploaded.count() + downloaded.count(), 1);
}

void TestOssApi::transfersBeyondSixPerHost_waitUntimedInTheQueue()
{
    server.setHandler([](const RecordedRequest &request) {
        ScriptedResponse response = request.method == "POST" ? ScriptedResponse::withStatus(204)
                                                             : ScriptedResponse::ok("picture");
        // Each answer takes 100 ms on the wire.
        response.delayMs = 100;
        return response;
    });
    const QString source = dir.filePath(QStringLiteral("many-source.jpg"));
    QVERIFY(writeFile(source, "picture bytes"));

    // Forty transfers to the picture host take seven rounds of 100 ms: far
    // longer than the time-out, which must run only while each is on the wire.
    OSSApi api(network);
    // 250 ms is shorter than the time a request waits in the queue but longer than its 100 ms on
    // the wire.
    api.setTransferTimeout(250);
    QSignalSpy probed(&api, &OSSApi::finishExists);
    QSignalSpy uploaded(&api, &OSSApi::finishUpload);
    QSignalSpy downloaded(&api, &OSSApi::finishDownload);
    // 20 of each: 40 requests to the picture host and 20 to the bucket; at six per host the
    // picture host needs ceil(40 / 6) = 7 rounds, about 700 ms.
    const int each = 20;
    for (int id = 0; id < each; ++id) {
        api.exists(id, QString::fromLatin1(MD5_A));
        api.download(id, QString::fromLatin1(MD5_B), dir.filePath(QStringLiteral("many-%1.jpg").arg(id)));
        api.upload(id, QString::fromLatin1(MD5_A), source);
    }
    QTRY_COMPARE_WITH_TIMEOUT(probed.count() + uploaded.count() + downloaded.count(), 3 * each, SIGNAL_TIMEOUT_MS);

    // Probes and downloads share the picture host, uploads go to the bucket.
    QCOMPARE(server.mostInFlight("img.zamtu.test"), 6);
    QCOMPARE(server.mostInFlight("zamtu.oss.zamtu.test"), 6);
    // Every transfer succeeded: none timed out while it waited in the queue.
    for (const QSignalSpy *spy : {&probed, &uploaded, &downloaded}) {
        for (const QList<QVariant> &arguments : *spy)
            QVERIFY(arguments.at(0).toBool());
    }
}

void TestOssApi::cancel_dropsWaitingAndAbortsInFlight()
{
    // Nothing is ever answered, so each request stays in flight until it is cancelled.
    server.setHandler([](const RecordedRequest &) { return ScriptedResponse::hanging(); });
    OSSApi api(network);
    QObject context;
    QList<int> answered;
    QList<RequestHandle> handles;
    // Eight downloads to one host: six go out, ids 6 and 7 wait.
    for (int id = 0; id < 8; ++id) {
        handles.append(api.download(QString::fromLatin1(MD5_A), dir.filePath(QStringLiteral("cancel-%1.jpg").arg(id)),
                                    QString(), &context,
                                    [&answered, id](const DownloadResult &) { answered.append(id); }));
    }
    // Six requests have reached the server, so 6 and 7 are still queued.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 6, SIGNAL_TIMEOUT_MS);
    QVERIFY(handles.at(7).isPending());

    handles[7].cancel(); // still waiting: dropped
    handles[0].cancel(); // on the wire: aborted
    // Cancel clears pending at once, for a waiting request and for one on the wire.
    QVERIFY(!handles.at(0).isPending());
    QVERIFY(!handles.at(7).isPending());

    // The place it freed goes to the next waiting one, never to the dropped one.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 7, SIGNAL_TIMEOUT_MS);
    for (int id = 1; id < 7; ++id)
        handles[id].cancel();
    // Nobody hears of a request called off, and none of its replies stays.
    QTRY_VERIFY_WITH_TIMEOUT(api.findChildren<QNetworkReply *>().isEmpty(), SIGNAL_TIMEOUT_MS);
    QTest::qWait(100); // time for a stray request or answer to arrive
    // No eighth request: the dropped one never went out.
    QCOMPARE(server.requestCount(), 7);
    QVERIFY(answered.isEmpty());
    // None of the cancelled downloads left a file.
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("cancel-*")}).isEmpty());
}

void TestOssApi::completionIsCalledOnceOnItsContextOnly()
{
    // Two answers queued, one for each probe, each a 200 with a body.
    server.enqueue(ScriptedResponse::ok(QByteArray("stored")));
    server.enqueue(ScriptedResponse::ok(QByteArray("stored")));
    OSSApi api(network);
    QObject kept;
    // A context destroyed before its reply arrives.
    auto gone = std::make_unique<QObject>();
    QList<ProbeResult> keptResults;
    bool goneCalled = false;
    const RequestHandle handle = api.exists(QString::fromLatin1(MD5_A), &kept,
                                            [&keptResults](const ProbeResult &result) { keptResults.append(result); });
    api.exists(QString::fromLatin1(MD5_B), gone.get(), [&goneCalled](const ProbeResult &) { goneCalled = true; });
    gone.reset();

    QTRY_COMPARE_WITH_TIMEOUT(keptResults.size(), 1, SIGNAL_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(api.findChildren<QNetworkReply *>().isEmpty(), SIGNAL_TIMEOUT_MS);
    QCOMPARE(keptResults.first().md5, QString::fromLatin1(MD5_A));
    // A 200 with a body reports the object as existing.
    QVERIFY(keptResults.first().exists());
    // The handle stops being pending once its completion has run.
    QVERIFY(!handle.isPending());
    QTest::qWait(100); // time for a second call to come
    QCOMPARE(keptResults.size(), 1);
    // The destroyed context's completion never ran, though its reply was dealt with and is gone.
    QVERIFY(!goneCalled);
}

// Runs the suite under a core application whose event loop the signals, replies and QTRY waits
// need.
QTEST_GUILESS_MAIN(TestOssApi)

#include "tst_ossapi.moc"
