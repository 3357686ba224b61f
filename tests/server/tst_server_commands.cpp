// zamtu-server as a program: started on a free port with a fresh data folder,
// its demo data, and the commands that manage accounts, numbers and
// registrations (what scripts and end-to-end tests use).

#include "server/demodata.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the server executable as a separate process in two ways: once per command through
// runServer, which collects the exit code and standard output, or kept running on a free port
// while those same commands change its data folder. The first test seeds demo data, sorts the
// sample files by the upload rules below, and matches them by MD5 against the stored object list.
// The next two talk to a running server, once through it as an HTTP proxy and once over TLS, then
// read back its request log and registrations. The last checks that a bad or missing item file
// makes create-number exit with 1.
const QString SERVER = QStringLiteral(ZAMTU_SERVER_EXECUTABLE);
// Upper bound for every wait on a process, a file or a reply, so a silent server fails the test
// instead of hanging it.
const int WAIT_MS = 15000;

// Result of one command run; exitCode stays -1 and output stays empty when the process does not
// finish within WAIT_MS, so a timed-out run fails any comparison against 0 or 1.
struct Run
{
    int exitCode = -1;
    QString output;
};

// Starts the server with the given arguments and blocks until it exits; only standard output is
// collected, so anything written to standard error is not part of output.
Run runServer(const QStringList &arguments)
{
    QProcess process;
    process.start(SERVER, arguments);
    Run run;
    // A hung command returns the default Run; the still-running process is killed when QProcess
    // goes out of scope.
    if (!process.waitForFinished(WAIT_MS))
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

// The tool's upload rules: picture suffix in any case, width + height over
// 2000, a Chinese character in the name.
bool selectedForUpload(const QFileInfo &file)
{
    static const QStringList suffixes{QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"),
                                      QStringLiteral("gif")};
    // Covers the ideograph range U+4E00 to U+9FA5; one such character anywhere in the file name is
    // enough.
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fa5}]"));
    const QSize size = QImage(file.filePath()).size(); // decoded whole, as the tool does
    // The suffix is taken after the last dot and lowered, so .PNG and .Gif match; a 1200 x 900
    // picture sums to 2100 and passes, while 1000 x 1000 sums to exactly 2000 and fails, as does a
    // file that does not decode and so has a 0 x 0 size.
    return suffixes.contains(file.suffix().toLower()) && size.width() + size.height() > 2000
        && chinese.match(file.fileName()).hasMatch();
}

} // namespace

class TestServerCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void demoSamplesMeetAndMissTheUploadRules();
    void servesOnAFreePortAndManagesItsRecords();
    void answersHttpsOnAPortOfItsOwnBesideHttp();
    void badNumberFileIsRefused();
};

void TestServerCommands::demoSamplesMeetAndMissTheUploadRules()
{
    QTemporaryDir data;
    // seed-demo fills the data folder, including the samples tree, and must exit with 0 before any
    // of its files are read.
    QCOMPARE(runServer({QStringLiteral("--data"), data.path(), QStringLiteral("seed-demo")}).exitCode, 0);

    QStringList selected;
    QStringList rejected;
    // Walks every file under samples and its subfolders; both lists are sorted before comparing
    // because directory order is not fixed.
    QDirIterator files(data.filePath(QStringLiteral("samples")), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        (selectedForUpload(file) ? selected : rejected).append(file.fileName());
    }
    selected.sort();
    rejected.sort();
    QCOMPARE(selected, (QStringList{QStringLiteral("拍黄瓜.jpg"), QStringLiteral("清蒸鲈鱼.PNG"),
                                    QStringLiteral("红烧排骨.jpg"), QStringLiteral("西湖牛肉羹.jpeg"),
                                    QStringLiteral("酸辣汤.Gif")}));
    // Each rejected file fails at least one of the three rules.
    QCOMPARE(rejected, (QStringList{QStringLiteral("english-name.jpg"), QStringLiteral("小份凉菜.jpg"),
                                    QStringLiteral("损坏图片.jpg"), QStringLiteral("菜单说明.txt")}));

    // Exactly one selected sample is in the bucket already.
    const QStringList objects = runServer({QStringLiteral("--data"), data.path(), QStringLiteral("list-objects")})
                                    .output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // list-objects prints one object key per line, and those keys are compared with MD5 hex
    // digests of the sample contents.
    QDirIterator pictures(data.filePath(QStringLiteral("samples")), QDir::Files, QDirIterator::Subdirectories);
    QStringList stored;
    while (pictures.hasNext()) {
        QFile file(pictures.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A sample counts as stored when the digest of its bytes is among the listed keys, so the
        // match is by content, not by file name.
        if (objects.contains(md5Hex(file.readAll())))
            stored.append(QFileInfo(file).fileName());
    }
    QCOMPARE(stored, QStringList{QStringLiteral("拍黄瓜.jpg")});
}

void TestServerCommands::servesOnAFreePortAndManagesItsRecords()
{
    QTemporaryDir data;
    // With --port 0 the server picks any free port and writes the chosen number to this file, so
    // the test waits for the file before reading it.
    const QString portFile = data.filePath(QStringLiteral("port"));
    const QString requestLog = data.filePath(QStringLiteral("requests.log"));
    QProcess server;
    server.start(SERVER, {QStringLiteral("--data"), data.filePath(QStringLiteral("state")), QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--port-file"), portFile, QStringLiteral("--request-log"),
                          requestLog});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(portFile), WAIT_MS);
    QFile file(portFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // toInt yields 0 for an empty or half-written file, which the next check rejects.
    const int port = file.readAll().toInt();
    QVERIFY(port > 0);
    // The banner names the demo account. It is written before the port file,
    // but may still be on its way through the pipe.
    QByteArray banner;
    // readAllStandardOutput returns only bytes not read before, so each retry appends them to
    // banner until the demo account line has arrived.
    QTRY_VERIFY_WITH_TIMEOUT((banner += server.readAllStandardOutput()).contains(QByteArray("demo account: " + DemoData::USERNAME.toUtf8())),
                             WAIT_MS);

    const QString state = data.filePath(QStringLiteral("state"));
    // The command writes into the same state folder that the running server uses, while the server
    // keeps running.
    QCOMPARE(runServer({QStringLiteral("--data"), state, QStringLiteral("add-account"), QStringLiteral("李四"),
                        QStringLiteral("口令")})
                 .exitCode,
             0);
    const QString items = data.filePath(QStringLiteral("items.tsv"));
    QFile itemFile(items);
    QVERIFY(itemFile.open(QIODevice::WriteOnly));
    // One line starting with # and two tab-separated rows; the second row's md5 column is not a
    // digest, and the download reply below shows it passed through unchanged.
    itemFile.write("# category, name, md5\n凉菜\t拍黄瓜\t0123456789abcdef0123456789abcdef\n主食\t米饭\tMIAN\n");
    itemFile.close();
    QCOMPARE(runServer({QStringLiteral("--data"), state, QStringLiteral("create-number"), QStringLiteral("N1"), items})
                 .exitCode,
             0);

    // The running server sees what the commands wrote: log in, register, query.
    QNetworkAccessManager manager;
    // Every request goes through the server as an HTTP proxy, so the test host names in the URLs
    // never have to resolve.
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(port)));
    // Sends one request and waits up to WAIT_MS; a timed-out reply yields whatever has arrived and
    // fails the comparison, and deleteLater keeps the reply valid for the readAll that follows.
    const auto exchange = [&manager](QNetworkRequest request, const QByteArray &body, bool post) {
        request.setRawHeader("Api-Version", "0.2");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = post ? manager.post(request, body) : manager.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(WAIT_MS);
        reply->deleteLater();
        return reply->readAll();
    };
    const QByteArray login = exchange(QNetworkRequest(QUrl(QStringLiteral("http://www.zamtu.test/index.php?m=api&f=login"))),
                                      "username=李四&password=" + md5Hex("口令").toLatin1(), true);
    QVERIFY2(login.startsWith("code=0000&token="), login.constData());
    QNetworkRequest withToken(QUrl(QStringLiteral("http://www.zamtu.test/index.php?m=api&f=oss")));
    // The token is everything after the 16 characters of code=0000&token=.
    withToken.setRawHeader("Api-Token", login.mid(16));
    QCOMPARE(exchange(withToken, "md5=0123456789abcdef0123456789abcdef&name=拍黄瓜.jpg", true), QByteArray("code=0000"));
    withToken.setUrl(QUrl(QStringLiteral("http://www.zamtu.test/index.php?m=api&f=download&no=N1")));
    QCOMPARE(exchange(withToken, QByteArray(), false),
             QByteArray("code=0000&uri=/excel/N1.xls&category0=凉菜&name0=拍黄瓜&md50=0123456789abcdef0123456789abcdef"
                        "&category1=主食&name1=米饭&md51=MIAN"));
    // Registering a digest on the site does not create an object under that key on the picture
    // host, which answers with a NoSuchKey error body.
    QVERIFY(exchange(QNetworkRequest(QUrl(QStringLiteral("http://img.zamtu.test/0123456789abcdef0123456789abcdef"))),
                     QByteArray(), false)
                .contains("<Code>NoSuchKey</Code>"));

    // Each request logged as it was answered, before its answer went out.
    QFile log(requestLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Each line holds method, host, path with query, and status, in answer order; because every
    // entry is written before its answer, the log is complete once the last reply has arrived.
    QCOMPARE(QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("POST www.zamtu.test /index.php?m=api&f=login 200"),
                          QStringLiteral("POST www.zamtu.test /index.php?m=api&f=oss 200"),
                          QStringLiteral("GET www.zamtu.test /index.php?m=api&f=download&no=N1 200"),
                          QStringLiteral("GET img.zamtu.test /0123456789abcdef0123456789abcdef 404")}));

    const Run registrations = runServer({QStringLiteral("--data"), state, QStringLiteral("list-registrations")});
    QCOMPARE(registrations.exitCode, 0);
    // Expects the output to start with user, MD5 and name separated by tabs, then a timestamp
    // beginning with a date and T; the rest of the time is not checked.
    static const QRegularExpression registration(
        QStringLiteral("^李四\t0123456789abcdef0123456789abcdef\t拍黄瓜\\.jpg\t\\d{4}-\\d\\d-\\d\\dT"));
    QVERIFY2(registration.match(registrations.output).hasMatch(), qPrintable(registrations.output));

    // terminate asks the server to stop, and waitForFinished checks that it exits within WAIT_MS
    // rather than being killed along with the QProcess.
    server.terminate();
    QVERIFY(server.waitForFinished(WAIT_MS));
}

void TestServerCommands::answersHttpsOnAPortOfItsOwnBesideHttp()
{
    QTemporaryDir data;
    // Certificate, key and CA file share one folder, found through the test CA file's path.
    const QDir certs = QFileInfo(TestHttpServer::testCaFile()).dir();
    const QString portFile = data.filePath(QStringLiteral("port"));
    const QString tlsPortFile = data.filePath(QStringLiteral("tls-port"));
    QProcess server;
    // The HTTPS URLs below use localhost, the same name passed as --site-host.
    server.start(SERVER, {QStringLiteral("--data"), data.filePath(QStringLiteral("state")), QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--port-file"), portFile, QStringLiteral("--site-host"),
                          QStringLiteral("localhost"), QStringLiteral("--tls-cert"),
                          certs.filePath(QStringLiteral("server.pem")), QStringLiteral("--tls-key"),
                          certs.filePath(QStringLiteral("server.key")), QStringLiteral("--tls-port-file"), tlsPortFile});
    QVERIFY(server.waitForStarted());
    // The HTTPS port's file is written before the plain one's.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(portFile), WAIT_MS);
    // Because the TLS port file is written first, it is checked without a second wait once the
    // plain port file exists.
    QVERIFY(QFile::exists(tlsPortFile));
    const QByteArray tlsPort = readFile(tlsPortFile);
    QVERIFY(tlsPort.toInt() > 0);

    // A manager of its own for each: no connection is used twice.
    const auto login = [&tlsPort](bool trustTestCa) {
        QNetworkAccessManager manager;
        // No proxy here: the request goes straight to the HTTPS port.
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(
            QUrl(QStringLiteral("https://localhost:%1/index.php?m=api&f=login").arg(QString::fromLatin1(tlsPort))));
        request.setRawHeader("Api-Version", "0.2");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        if (trustTestCa) {
            // Starts from the default configuration and replaces its CA list with the test CA
            // alone.
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(QSslCertificate::fromPath(TestHttpServer::testCaFile()));
            request.setSslConfiguration(tls);
        }
        QNetworkReply *reply = manager.post(request, "username=" + DemoData::USERNAME.toUtf8()
                                                         + "&password=" + md5Hex(DemoData::PASSWORD.toUtf8()).toLatin1());
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(WAIT_MS);
        // Error and body are taken before the reply is deleted, and the reply is deleted before
        // the manager is destroyed at the lambda's end.
        const auto result = qMakePair(reply->error(), reply->readAll());
        delete reply;
        return result;
    };
    const auto trusted = login(true);
    QCOMPARE(trusted.first, QNetworkReply::NoError);
    QVERIFY2(trusted.second.startsWith("code=0000&token="), trusted.second.constData());
    // The certificate is the test CA's: checked as any other.
    QCOMPARE(login(false).first, QNetworkReply::SslHandshakeFailedError);

    // The plain port still answers, as the proxy of the other hosts.
    QNetworkAccessManager manager;
    // The plain port number is read from its file and used as the HTTP proxy, as in the previous
    // test.
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                   quint16(readFile(portFile).toInt())));
    QNetworkReply *missing = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://img.zamtu.test/absent.jpg"))));
    QSignalSpy finished(missing, &QNetworkReply::finished);
    QVERIFY(finished.wait(WAIT_MS));
    // A 404 status together with a NoSuchKey body is how the picture host reports an absent
    // object.
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    QVERIFY(missing->readAll().contains("NoSuchKey"));
    delete missing;

    server.terminate();
    QVERIFY(server.waitForFinished(WAIT_MS));
}

void TestServerCommands::badNumberFileIsRefused()
{
    QTemporaryDir data;
    const QString items = data.filePath(QStringLiteral("items.tsv"));
    QFile itemFile(items);
    QVERIFY(itemFile.open(QIODevice::WriteOnly));
    itemFile.write("凉菜\t拍黄瓜&x=1\t0123456789abcdef0123456789abcdef\n"); // would corrupt the key=value reply
    itemFile.close();
    // The command must exit with 1 for this file, and also when the item file does not exist.
    QCOMPARE(runServer({QStringLiteral("--data"), data.path(), QStringLiteral("create-number"), QStringLiteral("N2"), items})
                 .exitCode,
             1);
    // missing.tsv is never created in the fresh folder.
    QCOMPARE(runServer({QStringLiteral("--data"), data.path(), QStringLiteral("create-number"), QStringLiteral("N3"),
                        data.filePath(QStringLiteral("missing.tsv"))})
                 .exitCode,
             1);
}

// Runs the test slots under a QCoreApplication, whose event loop the process and network classes
// need.
QTEST_GUILESS_MAIN(TestServerCommands)
#include "tst_server_commands.moc"
