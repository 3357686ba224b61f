// The tool's own clients against the stand-in, reached through http_proxy
// under the compiled-in .test host names: proof that both sides agree.

#include "api/session.h"
#include "net/networksetup.h"
#include "standinfixture.h"

#include "api/api.h"
#include "server/demodata.h"
#include "server/sitestore.h"
#include "testsupport.h"
#include "storage/ossapi.h"
#include "testsupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Upper bound for each wait on a client signal or a file.
const int WAIT_MS = 10000;

} // namespace

class TestServerClients : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void uploadProbeRegisterAndDownload();
    void namesReachTheSiteExactly_data();
    void namesReachTheSiteExactly();
    void numberWithSeparatorsIsFound();
    void siteRefusalsReachTheClientSignals_data();
    void siteRefusalsReachTheClientSignals();
    void uploadSignedWithAnotherSecretFails();
    void uploadOfAnyFileName_isStoredUnderItsMd5_data();
    void uploadOfAnyFileName_isStoredUnderItsMd5();
    void injectedFaultsAreFailuresForTheClients_data();
    void injectedFaultsAreFailuresForTheClients();
    void injectedDelayHoldsTheAnswer();

private:
    bool login(Api &api);

    StandInFixture standIn;
    QTemporaryDir work;
};

void TestServerClients::initTestCase()
{
    // Seeded with the demo data: the demo account, its numbers and the stored pictures the tests
    // use.
    QVERIFY(standIn.start());
    // Read by the network layer when it first looks for a proxy.
    qputenv("http_proxy", standIn.proxyUrl());
    qunsetenv("no_proxy");
    writeSiteConfig(QStringLiteral("http://www.zamtu.test"));
}

void TestServerClients::init()
{
    // The server is shared by all tests, so the options one test changes, such as faults, a delay
    // or a secret, are reset to the compiled defaults before the next.
    standIn.server().options() = ServerOptions::compiledDefaults();
}

// True only if successLogin arrives in time; a refusal signal just lets the wait run out.
bool TestServerClients::login(Api &api)
{
    QSignalSpy success(&api, &Api::successLogin);
    api.login(DemoData::USERNAME, DemoData::PASSWORD);
    return success.wait(WAIT_MS);
}

void TestServerClients::uploadProbeRegisterAndDownload()
{
    Api api(network);
    Session apiSession(&api);
    api.setGate(&apiSession);
    OSSApi ossApi(network);
    QVERIFY(login(api));
    // A logged-in session holds a 32-character token.
    QCOMPARE(apiSession.token().size(), 32);

    // A picture the bucket does not hold yet, under a Chinese path.
    QImage image(1200, 1000, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    const QString path = work.filePath(QStringLiteral("宫保鸡丁.jpg"));
    QVERIFY(image.save(path, "JPG"));
    const QByteArray bytes = readFile(path);
    // The object key is the hex MD5 of the file's bytes.
    const QString md5 = md5Hex(bytes);

    QSignalSpy exists(&ossApi, &OSSApi::finishExists);
    ossApi.exists(7, md5);
    QVERIFY(exists.wait(WAIT_MS));
    // Only the first three arguments are compared: the found flag, the caller's tag 7 and the key.
    QCOMPARE(exists.takeFirst().mid(0, 3), (QVariantList{false, 7, md5}));

    QSignalSpy uploaded(&ossApi, &OSSApi::finishUpload);
    ossApi.upload(7, md5, path);
    QVERIFY(uploaded.wait(WAIT_MS));
    QCOMPARE(uploaded.takeFirst().mid(0, 3), (QVariantList{true, 7, md5}));
    // The stored bytes equal the file's, so the upload sent the file whole.
    QCOMPARE(standIn.server().objectStore().get(md5).value_or(QByteArray()), bytes);

    ossApi.exists(7, md5);
    QVERIFY(exists.wait(WAIT_MS));
    QCOMPARE(exists.takeFirst().mid(0, 3), (QVariantList{true, 7, md5}));

    QSignalSpy registered(&api, &Api::successOss);
    api.oss(7, md5, QStringLiteral("宫保鸡丁.jpg"));
    QVERIFY(registered.wait(WAIT_MS));
    QCOMPARE(registered.takeFirst(), (QVariantList{7, md5}));
    // The site's last registration shows what actually arrived, the non-ASCII file name included.
    const Registration last = standIn.server().siteStore().registrations().last();
    QCOMPARE(last.username, DemoData::USERNAME);
    QCOMPARE(last.md5, md5);
    QCOMPARE(last.name, QStringLiteral("宫保鸡丁.jpg"));

    // The demo number: its data, its spreadsheet and its first picture.
    QSignalSpy numbers(&api, &Api::successDownload);
    api.download(DemoData::NUMBER);
    QVERIFY(numbers.wait(WAIT_MS));
    // The number's fields are numbered by position; category0 and md50 belong to its first entry,
    // while md53 and md54 come through as the literal values the demo data holds.
    const auto data = numbers.first().at(1).value<QMap<QString, QString>>();
    QCOMPARE(data.value(QStringLiteral("category0")), QStringLiteral("凉菜"));
    QCOMPARE(data.value(QStringLiteral("md53")), QStringLiteral("MIAN"));
    QCOMPARE(data.value(QStringLiteral("md54")), QStringLiteral("NO_IMAGE"));

    const QString sheetPath = work.filePath(DemoData::NUMBER + QStringLiteral(".xls"));
    api.excel(data.value(QStringLiteral("uri")), sheetPath);
    // No signal is waited on here, so the file is polled until it exists and holds the first
    // picture's MD5.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sheetPath), WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(sheetPath).contains(data.value(QStringLiteral("md50")).toLatin1()), WAIT_MS);

    QSignalSpy downloaded(&ossApi, &OSSApi::finishDownload);
    const QString picturePath = work.filePath(QStringLiteral("拍黄瓜.jpg"));
    ossApi.download(0, data.value(QStringLiteral("md50")), picturePath);
    QVERIFY(downloaded.wait(WAIT_MS));
    QCOMPARE(downloaded.takeFirst().mid(0, 2), (QVariantList{true, 0}));
    // The downloaded file's MD5 must equal the key it was fetched by.
    QCOMPARE(md5Hex(readFile(picturePath)), data.value(QStringLiteral("md50")));
}

void TestServerClients::namesReachTheSiteExactly_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("name");

    // Each row puts characters that mean something in form or URL encoding, such as &, +, %, = and
    // line breaks, into the user name, the file name or both; they must arrive unchanged.
    QTest::newRow("ampersand") << QStringLiteral("王五") << QStringLiteral("和&号.png");
    QTest::newRow("plus and percent") << QStringLiteral("李 四") << QStringLiteral("加+号 百分%41号.png");
    QTest::newRow("line break and tab") << QStringLiteral("李 四") << QStringLiteral("换\n行\t图.png");
    QTest::newRow("user name with ampersand and plus") << QStringLiteral("a&b+c") << QStringLiteral("红烧肉=1;2.png");
    QTest::newRow("user name with percent") << QStringLiteral("百分%41") << QStringLiteral("红烧肉.png");
}

void TestServerClients::namesReachTheSiteExactly()
{
    QFETCH(QString, username);
    QFETCH(QString, name);
    // The password holds such characters too, so a login that did not carry it exactly would fail.
    const QString password = QStringLiteral("口令 &+%");
    QVERIFY(standIn.server().siteStore().addAccount(username, password));

    Api api(network);
    Session apiSession(&api);
    api.setGate(&apiSession);
    QSignalSpy loggedIn(&api, &Api::successLogin);
    api.login(username, password);
    QVERIFY(loggedIn.wait(WAIT_MS));
    QCOMPARE(loggedIn.first().first().toString(), username);

    // Here the MD5 is of the name's own bytes; the picture is only registered, never uploaded.
    const QString md5 = md5Hex(name.toUtf8());
    QSignalSpy registered(&api, &Api::successOss);
    api.oss(5, md5, name);
    QVERIFY(registered.wait(WAIT_MS));
    const Registration last = standIn.server().siteStore().registrations().last();
    QCOMPARE(last.username, username);
    QCOMPARE(last.md5, md5);
    QCOMPARE(last.name, name);
}

void TestServerClients::numberWithSeparatorsIsFound()
{
    // A number holding &, =, #, + and %, which would break a query string if sent unescaped.
    const QString no = QStringLiteral("N&f=oss#1+%41");
    // Valid until one day from now, with a single entry.
    const DownloadNumber number{no,
                                QDateTime::currentDateTimeUtc().addDays(1),
                                {{QStringLiteral("凉菜"), QStringLiteral("拍黄瓜"), md5Hex("cucumber")}}};
    QVERIFY(standIn.server().siteStore().putNumber(number));

    Api api(network);
    Session apiSession(&api);
    api.setGate(&apiSession);
    QVERIFY(login(api));
    QSignalSpy numbers(&api, &Api::successDownload);
    api.download(no);
    QVERIFY(numbers.wait(WAIT_MS));
    QCOMPARE(numbers.first().at(0).toString(), no);
    const auto data = numbers.first().at(1).value<QMap<QString, QString>>();
    QCOMPARE(data.value(QStringLiteral("name0")), QStringLiteral("拍黄瓜"));

    // The spreadsheet's address the site gave back leads to the same number.
    const QString sheetPath = work.filePath(QStringLiteral("separators.xls"));
    QSignalSpy sheet(&api, &Api::finishExcel);
    api.excel(data.value(QStringLiteral("uri")), sheetPath);
    QVERIFY(sheet.wait(WAIT_MS));
    QCOMPARE(sheet.first().first().toBool(), true);
    QVERIFY(readFile(sheetPath).contains(md5Hex("cucumber").toLatin1()));
}

void TestServerClients::siteRefusalsReachTheClientSignals_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("number"); // empty: the login itself is refused
    QTest::addColumn<QByteArray>("signal");

    // SIGNAL() gives the signature string that QSignalSpy accepts in place of a member pointer.
    QTest::newRow("unknown account") << QStringLiteral("nobody") << DemoData::PASSWORD << QString()
                                     << QByteArray(SIGNAL(notExistsAccount()));
    QTest::newRow("wrong password") << DemoData::USERNAME << QStringLiteral("wrong") << QString()
                                    << QByteArray(SIGNAL(notMatchPassword()));
    QTest::newRow("unknown number") << DemoData::USERNAME << DemoData::PASSWORD << QStringLiteral("D404")
                                    << QByteArray(SIGNAL(notExistsTicket()));
    QTest::newRow("expired number") << DemoData::USERNAME << DemoData::PASSWORD << DemoData::EXPIRED_NUMBER
                                    << QByteArray(SIGNAL(ticketTimeout()));
}

void TestServerClients::siteRefusalsReachTheClientSignals()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, number);
    QFETCH(QByteArray, signal);

    Api api(network);

    Session apiSession(&api);
    api.setGate(&apiSession);
    QSignalSpy refused(&api, signal.constData());
    QSignalSpy loggedIn(&api, &Api::successLogin);
    api.login(username, password);
    // A number is refused only after a successful login.
    if (!number.isEmpty()) {
        QVERIFY(loggedIn.wait(WAIT_MS));
        api.download(number);
    }
    QVERIFY(refused.wait(WAIT_MS));
}

void TestServerClients::uploadSignedWithAnotherSecretFails()
{
    // The client signs with the compiled-in secret; a bucket that expects
    // another one refuses the form, and the client reports the failure.
    standIn.server().options().accessKeySecret = QStringLiteral("AnotherSecretKey0123456789abcd");
    const QString path = work.filePath(QStringLiteral("refused.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("bytes");
    file.close();

    OSSApi ossApi(network);
    QSignalSpy uploaded(&ossApi, &OSSApi::finishUpload);
    ossApi.upload(3, md5Hex("bytes"), path);
    QVERIFY(uploaded.wait(WAIT_MS));
    QCOMPARE(uploaded.takeFirst().mid(0, 3), (QVariantList{false, 3, md5Hex("bytes")}));
    // A refused upload leaves nothing under its key.
    QVERIFY(!standIn.server().objectStore().contains(md5Hex("bytes")));
}

void TestServerClients::uploadOfAnyFileName_isStoredUnderItsMd5_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("double quote") << QStringLiteral("引号\"图.png");
    QTest::newRow("lone CR") << QStringLiteral("回车\r.png");
    // A name that holds a whole delimiter line and a key part of its own; the server must still
    // find only the client's one key field.
    QTest::newRow("boundary line and a key part")
        << QStringLiteral("x\r\n--9431149156168\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nevil");
    QTest::newRow("parameters and a tab") << QStringLiteral("图; name=key;\tfilename=x=y.png");
    QTest::newRow("backslash at the end") << QStringLiteral("尾\\");
}

// The stand-in reads the client's form whatever the file's name: the one
// key field holds the MD5, and the file part all of the file's bytes.
void TestServerClients::uploadOfAnyFileName_isStoredUnderItsMd5()
{
    QFETCH(QString, name);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    // Bytes of the row's own, with line breaks and dashes but no delimiter.
    const QByteArray bytes = "picture " + name.toUtf8().toHex() + "\r\n\r\n--\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write would leave the file different from the bytes whose MD5 is checked.
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    const QStringList keysBefore = standIn.server().objectStore().keys();

    OSSApi ossApi(network);
    QSignalSpy uploaded(&ossApi, &OSSApi::finishUpload);
    ossApi.upload(4, md5Hex(bytes), path);
    QVERIFY(uploaded.wait(WAIT_MS));
    QCOMPARE(uploaded.takeFirst().mid(0, 3), (QVariantList{true, 4, md5Hex(bytes)}));
    QCOMPARE(standIn.server().objectStore().get(md5Hex(bytes)).value_or(QByteArray()), bytes);
    // Exactly one new key: a file name shaped like a form part did not add an extra object.
    QCOMPARE(standIn.server().objectStore().keys().size(), keysBefore.size() + 1);
}

void TestServerClients::injectedFaultsAreFailuresForTheClients_data()
{
    QTest::addColumn<bool>("drop");
    QTest::newRow("answered 500") << false;
    QTest::newRow("dropped") << true;
}

void TestServerClients::injectedFaultsAreFailuresForTheClients()
{
    // drop makes every request go unanswered, the other case makes every one answer 500; both at a
    // share of 1.0.
    QFETCH(bool, drop);
    (drop ? standIn.server().options().dropShare : standIn.server().options().failShare) = 1.0;

    Api api(network);

    Session apiSession(&api);
    api.setGate(&apiSession);
    // Either fault reaches the client as serverError, not as one of the refusal signals.
    QSignalSpy serverError(&api, &Api::serverError);
    api.login(DemoData::USERNAME, DemoData::PASSWORD);
    QVERIFY(serverError.wait(WAIT_MS));

    OSSApi ossApi(network);
    QSignalSpy exists(&ossApi, &OSSApi::finishExists);
    // A key that is stored, so a false result can only come from the fault.
    const QString stored = standIn.server().objectStore().keys().first();
    ossApi.exists(1, stored);
    QVERIFY(exists.wait(WAIT_MS));
    QCOMPARE(exists.takeFirst().at(0).toBool(), false);
}

void TestServerClients::injectedDelayHoldsTheAnswer()
{
    const int delayMs = 300;
    // Undone by init before the next test; the timer spans the whole login, so it must last at
    // least the delay.
    standIn.server().options().delayMs = delayMs;
    Api api(network);
    Session apiSession(&api);
    api.setGate(&apiSession);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(login(api));
    QVERIFY(timer.elapsed() >= delayMs);
}

QTEST_MAIN(TestServerClients)
#include "tst_server_clients.moc"
