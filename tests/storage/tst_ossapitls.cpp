// The bucket and the picture host over HTTPS (this suite's storage hosts are
// https:// addresses, httpsstoragehosts.cpp), reached as a member behind a
// proxy reaches them: through a CONNECT tunnel of the proxy in http_proxy and
// https_proxy, to a TLS server whose certificate the test CA signed.

#include "storage/ossapi.h"

#include "base/constants.h"
#include "net/networksetup.h"
#include "net/proxysettings.h"
#include "net/transferoutcome.h"
#include "testhttpserver.h"
#include "testproxy.h"
#include "testsocksproxy.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Object name used for both the upload and the download: 32 hex characters in the form of an MD5
// digest. The download asks for the path "/" followed by it.
const char MD5_A[] = "0123456789abcdef0123456789abcdef";
// 700 × 1024 + 11 = 716,811 bytes, a length that is not a whole number of kilobytes.
const qsizetype PICTURE_BYTES = 700 * 1024 + 11;
// Fifteen seconds for each transfer's callback to arrive before a test fails.
const int RESULT_TIMEOUT_MS = 15000;

// Builds the picture deterministically, with byte i set to (7i + i/251) & 0xff. For example, i = 1
// gives 7 and i = 251 gives (1757 + 1) & 0xff = 222. The i/251 term shifts the pattern every 251
// bytes, so the content does not repeat in 256-byte cycles.
QByteArray pictureBytes()
{
    QByteArray bytes(PICTURE_BYTES, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace

// Runs OSSApi's upload and download against one TLS server, reached through the environment's
// CONNECT proxy or through an explicit SOCKS5 proxy. Cases differ in whether network trusts the
// test CA.
class TestOssApiTls : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void uploadAndDownloadAreByteExactWithTheCaFile();
    void downloadThroughASocks5ProxyIsByteExact();
    void withoutTheCaFileNothingIsSentAndTheCertificateIsNamed_data();
    void withoutTheCaFileNothingIsSentAndTheCertificateIsNamed();

private:
    // The test picture fetched through api into target (its folder made);
    // nothing when the folder cannot be made or no result comes in time.
    std::optional<DownloadResult> downloadPicture(OSSApi &api, const QString &target);

    // Both storage hosts land on this one server, and each recorded request's Host header shows
    // which host was addressed.
    TestHttpServer server;
    // Made once in initTestCase and relaying to server. Its relayed() count keeps growing across
    // tests, so checks use a lower bound or a difference.
    std::unique_ptr<TestProxy> proxy;
    // Holds the picture written once for the whole suite, and every download target.
    QTemporaryDir dir;
    QByteArray picture;
};

void TestOssApiTls::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(OSS_ENDPOINT.startsWith(QLatin1String("https://")));
    QVERIFY(server.serveTls(QStringLiteral("server")));
    proxy = std::make_unique<TestProxy>(server.port());
    const QByteArray proxyUrl = proxy->url().toLatin1();
    // Both variables get the proxy address, and no_proxy is cleared in both spellings, so no host
    // bypasses the tunnel however the client reads the environment.
    qputenv("http_proxy", proxyUrl);
    qputenv("https_proxy", proxyUrl);
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    picture = pictureBytes();
    // A non-ASCII file name, so the upload has to carry such a path through to the file it reads.
    const QString path = dir.filePath(QStringLiteral("风景.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write fails setup here, instead of showing up later as a mismatched upload body.
    QCOMPARE(file.write(picture), picture.size());
}

std::optional<DownloadResult> TestOssApiTls::downloadPicture(OSSApi &api, const QString &target)
{
    std::optional<DownloadResult> downloaded;
    // Without the folder there is nowhere to write, so an empty result is returned at once.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return downloaded;
    // Passes the digest of the test picture as the expected digest.
    api.download(QString::fromLatin1(MD5_A), target, md5Hex(picture), this,
                 [&downloaded](const DownloadResult &result) { downloaded = result; });
    // qWaitFor keeps the event loop running so the transfer and its callback can proceed. On
    // timeout, nothing is returned.
    if (!QTest::qWaitFor([&downloaded] { return downloaded.has_value(); }, RESULT_TIMEOUT_MS))
        return std::nullopt;
    return downloaded;
}

void TestOssApiTls::init()
{
    // Each test starts with no recorded requests, so a count like requestCount() == 1 refers to
    // that test alone.
    server.clear();
    server.setHandler([this](const RecordedRequest &request) {
        // POST is the upload form and gets 204 with no body. Any other method gets the picture
        // bytes.
        return request.method == "POST" ? ScriptedResponse::withStatus(204) : ScriptedResponse::ok(picture);
    });
}

void TestOssApiTls::cleanup()
{
    // An empty path takes away the test CA trust, so the certificate-failure rows start untrusted
    // whatever ran before. Every trust call here expects an empty string back.
    QCOMPARE(network.trustCertificatesIn(QString()), QString());
}

void TestOssApiTls::uploadAndDownloadAreByteExactWithTheCaFile()
{
    // Trusting the test CA is what lets the handshake succeed. Without it, the last test expects a
    // certificate failure.
    QCOMPARE(network.trustCertificatesIn(TestHttpServer::testCaFile()), QString());
    OSSApi api(network);

    std::optional<UploadResult> uploaded;
    api.upload(QString::fromLatin1(MD5_A), dir.filePath(QStringLiteral("风景.jpg")), this,
               [&uploaded](const UploadResult &result) { uploaded = result; });
    QTRY_VERIFY_WITH_TIMEOUT(uploaded.has_value(), RESULT_TIMEOUT_MS);
    QVERIFY2(uploaded->outcome.succeeded(), qPrintable(uploaded->outcome.reason));
    // The upload is a single POST. Any extra request would make the count larger than one.
    QCOMPARE(server.requestCount(), 1);
    const RecordedRequest &form = server.requests().first();
    QCOMPARE(form.method, QByteArray("POST"));
    QCOMPARE(form.header("Host"), QByteArray("zamtu.oss.zamtu.test"));
    const QByteArray fileHead = "Content-Type: application/octet-stream\r\n\r\n";
    // If the part header is missing, indexOf gives -1 and start becomes 42 - 1 = 41. The next
    // check then rejects it, since 41 is less than the header's 42 bytes.
    const qsizetype start = form.body.indexOf(fileHead) + fileHead.size();
    QVERIFY(start >= fileHead.size());
    QCOMPARE(form.body.mid(start, picture.size()), picture);
    // After the picture come CRLF and the next boundary's dashes, so no byte was added to the file
    // part.
    QVERIFY(form.body.mid(start + picture.size()).startsWith("\r\n--"));
    QCOMPARE(form.header("Content-Length"), QByteArray::number(form.body.size()));

    // The 下载 folder does not exist yet, so downloadPicture has to make it.
    const QString target = dir.filePath(QStringLiteral("下载/风景.jpg"));
    const std::optional<DownloadResult> downloaded = downloadPicture(api, target);
    QVERIFY(downloaded.has_value());
    QVERIFY2(downloaded->outcome.succeeded(), qPrintable(downloaded->outcome.reason));
    QCOMPARE(server.requests().last().target, QByteArray("/") + MD5_A);
    QCOMPARE(server.requests().last().header("Host"), QByteArray("img.zamtu.test"));
    QCOMPARE(readFile(target), picture);
    // Both went through the proxy's tunnel, TLS inside it.
    QVERIFY(proxy->relayed() >= 1);
    // Zero means no TLS handshake with the server failed during either transfer.
    QCOMPARE(server.failedHandshakes(), 0);
}

void TestOssApiTls::downloadThroughASocks5ProxyIsByteExact()
{
    QCOMPARE(network.trustCertificatesIn(TestHttpServer::testCaFile()), QString());
    TestSocksProxy socks(server.port());
    QString error;
    const std::optional<ProxySettings> settings = ProxySettings::fromUrl(socks.url(), &error);
    QVERIFY2(settings.has_value(), qPrintable(error));
    network.setProxy(*settings);
    // The guard puts back default proxy settings even when a QVERIFY returns early, so later tests
    // see only the environment proxy.
    const auto systemProxy = qScopeGuard([this] { network.setProxy(ProxySettings{}); });
    OSSApi api(network);

    // The CONNECT proxy's count before this download, since earlier tests have already used it.
    const int tunnels = proxy->relayed();
    // The picture is several times the read limit of a download (downloadreply.cpp).
    const QString target = dir.filePath(QStringLiteral("socks/风景.jpg"));
    const std::optional<DownloadResult> downloaded = downloadPicture(api, target);
    QVERIFY(downloaded.has_value());
    QVERIFY2(downloaded->outcome.succeeded(), qPrintable(downloaded->outcome.reason));
    QCOMPARE(readFile(target), picture);
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests().first().header("Host"), QByteArray("img.zamtu.test"));
    // Exactly one SOCKS connection. The unchanged tunnel count shows the explicit proxy took the
    // place of the environment one for this download.
    QCOMPARE(socks.relayed(), 1);
    QCOMPARE(proxy->relayed(), tunnels);
}

void TestOssApiTls::withoutTheCaFileNothingIsSentAndTheCertificateIsNamed_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestOssApiTls::withoutTheCaFileNothingIsSentAndTheCertificateIsNamed()
{
    QFETCH(bool, upload);
    // No trust call is made here, and cleanup left network without the test CA.
    OSSApi api(network);
    std::optional<TransferOutcome> outcome;
    const QString target = dir.filePath(QStringLiteral("未信任.jpg"));
    if (upload) {
        api.upload(QString::fromLatin1(MD5_A), dir.filePath(QStringLiteral("风景.jpg")), this,
                   [&outcome](const UploadResult &result) { outcome = result.outcome; });
    } else {
        // No expected digest is given, since no bytes are meant to arrive.
        api.download(QString::fromLatin1(MD5_A), target, QString(), this,
                     [&outcome](const DownloadResult &result) { outcome = result.outcome; });
    }
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), RESULT_TIMEOUT_MS);
    QVERIFY(!outcome->succeeded());
    // The reason must begin with the certificate-error prefix, not with just any failure text.
    QVERIFY2(outcome->reason.startsWith(TransferOutcome::certificateErrorPrefix()), qPrintable(outcome->reason));
    // Zero requests means the handshake failed before any HTTP request reached the handler.
    QCOMPARE(server.requestCount(), 0);
    // A failed download leaves no file behind, not even an empty one.
    QVERIFY(!QFile::exists(target));
}

QTEST_GUILESS_MAIN(TestOssApiTls)
#include "tst_ossapitls.moc"
