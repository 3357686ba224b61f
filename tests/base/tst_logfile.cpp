// The log file: its lines with their times, a new file at the size limit
// with a fixed number kept, secrets masked, and the capture of Qt's messages.

#include "base/logcapture.h"
#include "base/logfile.h"
#include "base/secretfilter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesCarryTheirTime();
    void newFileAtTheLimitAndFiveKept();
    void secretsAreMasked_data();
    void secretsAreMasked();
    void captureWritesDebugLinesAndActivity();
};

void TestLogFile::linesCarryTheirTime()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("logs"));
    LogFile log(folder);
    QVERIFY(!QFileInfo::exists(folder)); // made with the first line
    log.write(QStringLiteral("上传成功：/pics/红烧肉.png"));
    log.write(QStringLiteral("第二行"));
    const QStringList lines = fileText(log.currentPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    static const QRegularExpression timed(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    QCOMPARE(timed.match(lines.at(0)).captured(1), QStringLiteral("上传成功：/pics/红烧肉.png"));
    QCOMPARE(timed.match(lines.at(1)).captured(1), QStringLiteral("第二行"));
}

void TestLogFile::newFileAtTheLimitAndFiveKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 limit = 2000;
    LogFile log(dir.path(), limit, LOG_FILES_KEPT);
    // Numbered lines of a known length: each file holds a run of them.
    const int lines = 400;
    for (int i = 0; i < lines; ++i)
        log.write(QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(60, QLatin1Char('x')));

    QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{QStringLiteral("zamtu-batch.1.log"), QStringLiteral("zamtu-batch.2.log"),
                                 QStringLiteral("zamtu-batch.3.log"), QStringLiteral("zamtu-batch.4.log"),
                                 QStringLiteral("zamtu-batch.log")}));
    // Oldest to newest, each within the limit, the lines in order with none
    // missing between the oldest kept and the last.
    QStringList kept;
    for (const QString &path : {log.olderPath(4), log.olderPath(3), log.olderPath(2), log.olderPath(1),
                                log.currentPath()}) {
        QVERIFY2(QFileInfo(path).size() <= limit, qPrintable(path));
        kept += fileText(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static const QRegularExpression number(QStringLiteral(" line (\\d{4}) "));
    const int first = number.match(kept.first()).captured(1).toInt();
    QVERIFY(first > 0); // the earliest lines went with the oldest file
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(number.match(kept.at(i)).captured(1).toInt(), first + i);
    QCOMPARE(first + kept.size(), lines);
}

void TestLogFile::secretsAreMasked_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("secrets"); // none may be left
    QTest::addColumn<QStringList>("kept");    // all must be left

    QTest::newRow("login reply") << QStringLiteral("login: \"code=0000&token=Tk9f83hd72&uid=7\"")
                                 << QStringList{QStringLiteral("Tk9f83hd72")}
                                 << QStringList{QStringLiteral("code=0000"), QStringLiteral("uid=7")};
    QTest::newRow("login body") << QStringLiteral("username=demo&password=5f4dcc3b5aa765d61d8327deb882cf99")
                                << QStringList{QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99")}
                                << QStringList{QStringLiteral("username=demo")};
    QTest::newRow("token header") << QStringLiteral("Api-Token: 0a1b2c3d4e")
                                  << QStringList{QStringLiteral("0a1b2c3d4e")} << QStringList{QStringLiteral("Api-Token")};
    QTest::newRow("form fields") << QStringLiteral("OSSAccessKeyId=LTAIzamtuDev2026&policy=eyJleHAi&Signature=q7Zb+/x=")
                                 << QStringList{QStringLiteral("LTAIzamtuDev2026"), QStringLiteral("eyJleHAi"),
                                                QStringLiteral("q7Zb")}
                                 << QStringList{};
    QTest::newRow("bucket error")
        << QStringLiteral("<Error><Code>SignatureDoesNotMatch</Code><SignatureProvided>q7Zb/x=</SignatureProvided>"
                          "<StringToSign>eyJl</StringToSign></Error>")
        << QStringList{QStringLiteral("q7Zb/x="), QStringLiteral("eyJl")}
        << QStringList{QStringLiteral("SignatureDoesNotMatch")};
    QTest::newRow("proxy address") << QStringLiteral("proxy http://member:pr0xy-pw@127.0.0.1:3128 refused")
                                   << QStringList{QStringLiteral("pr0xy-pw"), QStringLiteral("member:")}
                                   << QStringList{QStringLiteral("127.0.0.1:3128 refused")};
    QTest::newRow("proxy credentials") << QStringLiteral("Proxy-Authorization: Basic bWVtYmVyOnByMHh5")
                                       << QStringList{QStringLiteral("bWVtYmVyOnByMHh5")} << QStringList{};
    QTest::newRow("JSON, quoted values whole")
        << QStringLiteral("{\"username\":\"demo\",\"password\" : \"pa ss,\\\"wd\",\"remember\":true}")
        << QStringList{QStringLiteral("pa ss"), QStringLiteral("wd")}
        << QStringList{QStringLiteral("\"username\":\"demo\""), QStringLiteral("\"password\" : \"***\""),
                       QStringLiteral("\"remember\":true}")};
    QTest::newRow("JSON token and signature")
        << QStringLiteral("{\"accessToken\":\"Tk9f83hd72\", \"signature\": 12345678, \"uid\": 7}")
        << QStringList{QStringLiteral("Tk9f83hd72"), QStringLiteral("12345678")}
        << QStringList{QStringLiteral("\"signature\": ***,"), QStringLiteral("\"uid\": 7}")};
    QTest::newRow("YAML password with blanks") << QStringLiteral("  password: my secret phrase")
                                               << QStringList{QStringLiteral("my"), QStringLiteral("phrase")}
                                               << QStringList{QStringLiteral("  password: ***")};
    QTest::newRow("digest, no blank") << QStringLiteral("digest:5f4dcc3b5aa765d61d8327deb882cf99 remembered=1")
                                      << QStringList{QStringLiteral("5f4dcc3b")}
                                      << QStringList{QStringLiteral("digest:***")};
    QTest::newRow("YAML quoted token") << QStringLiteral("token: 'a b c' # kept")
                                       << QStringList{QStringLiteral("a b c")}
                                       << QStringList{QStringLiteral("token: '***' # kept")};
    QTest::newRow("YAML digest, then another key") << QStringLiteral("{digest: 0a1b 2c3d, user: demo}")
                                                   << QStringList{QStringLiteral("0a1b"), QStringLiteral("2c3d")}
                                                   << QStringList{QStringLiteral("user: demo}")};
    QTest::newRow("a picture's line") << QStringLiteral("发送失败：/pics/token.png（HTTP 403）") << QStringList{}
                                      << QStringList{QStringLiteral("发送失败：/pics/token.png（HTTP 403）")};
    // The names as values or words in a sentence are not keys.
    QTest::newRow("names as values") << QStringLiteral("{\"field\":\"password\",\"hint\":\"token\"}")
                                     << QStringList{}
                                     << QStringList{QStringLiteral("{\"field\":\"password\",\"hint\":\"token\"}")};
    QTest::newRow("names in a sentence") << QStringLiteral("status: digest checked, token renewed")
                                         << QStringList{}
                                         << QStringList{QStringLiteral("status: digest checked, token renewed")};
}

void TestLogFile::secretsAreMasked()
{
    QFETCH(QString, line);
    QFETCH(QStringList, secrets);
    QFETCH(QStringList, kept);
    const QString masked = maskSecrets(line);
    for (const QString &secret : secrets)
        QVERIFY2(!masked.contains(secret), qPrintable(masked));
    for (const QString &part : kept)
        QVERIFY2(masked.contains(part), qPrintable(masked));
    if (secrets.isEmpty())
        QCOMPARE(masked, line);
    else
        QVERIFY2(masked.contains(QStringLiteral("***")), qPrintable(masked));
}

void TestLogFile::captureWritesDebugLinesAndActivity()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogFile log(dir.path());
    {
        LogCapture capture(log);
        qDebug().noquote() << "login reply:" << "code=0000&token=s3cr3tT0ken";
        logActivity(QStringLiteral("存储桶无响应（连续失败 12 次），本次不再向其发送"));
    }
    // Gone with the capture: the file hears no more.
    qDebug() << "after the capture";
    const QString text = fileText(log.currentPath());
    QVERIFY2(text.contains(QStringLiteral("login reply: code=0000&token=***")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("s3cr3tT0ken")));
    QVERIFY(text.contains(QStringLiteral("存储桶无响应（连续失败 12 次），本次不再向其发送")));
    QVERIFY(!text.contains(QStringLiteral("after the capture")));
}

QTEST_GUILESS_MAIN(TestLogFile)

#include "tst_logfile.moc"
