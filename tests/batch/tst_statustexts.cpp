// Each status's text, as the member sees it and the image table holds it, and
// the outcome the counters go by.

#include "batch/download/downloadstatus.h"
#include "store/imagestatus.h"

#include <QTest>

// Registers the three enums with Qt's meta-type system. Without this, QTest::addColumn and QFETCH
// cannot carry them as columns of a data table.
Q_DECLARE_METATYPE(ImageStatus)
Q_DECLARE_METATYPE(DownloadStatus)
Q_DECLARE_METATYPE(ItemOutcome)

class TestStatusTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imageStatuses_data();
    void imageStatuses();
    void unknownTextIsNoImageStatus();
    void downloadStatuses_data();
    void downloadStatuses();
};

void TestStatusTexts::imageStatuses_data()
{
    // Each row ties a status to its exact text and to the outcome class that the run counters use.
    // The test also parses each text back, so a row catches a mismatch in either direction.
    QTest::addColumn<ImageStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ItemOutcome>("outcome");

    QTest::newRow("ready") << ImageStatus::Ready << QStringLiteral("准备上传") << ItemOutcome::Open;
    QTest::newRow("exists") << ImageStatus::Exists << QStringLiteral("已经存在") << ItemOutcome::Skipped;
    QTest::newRow("sending") << ImageStatus::Sending << QStringLiteral("开始发送") << ItemOutcome::Open;
    QTest::newRow("oss failed") << ImageStatus::OssFailed << QStringLiteral("OSS失败") << ItemOutcome::Failed;
    QTest::newRow("oss done") << ImageStatus::OssDone << QStringLiteral("OSS成功") << ItemOutcome::Open;
    QTest::newRow("uploaded") << ImageStatus::Uploaded << QStringLiteral("上传成功") << ItemOutcome::Succeeded;
    QTest::newRow("read failed") << ImageStatus::ReadFailed << QStringLiteral("读取失败") << ItemOutcome::Failed;
    QTest::newRow("register failed") << ImageStatus::RegisterFailed << QStringLiteral("登记失败") << ItemOutcome::Failed;
    QTest::newRow("stopped") << ImageStatus::Stopped << QStringLiteral("已停止") << ItemOutcome::Stopped;
}

void TestStatusTexts::imageStatuses()
{
    QFETCH(ImageStatus, status);
    QFETCH(QString, text);
    QFETCH(ItemOutcome, outcome);

    QCOMPARE(statusText(status), text);
    QCOMPARE(outcomeOf(status), outcome);
    // imageStatusFromText has to invert statusText exactly. If it did not, a status written to the
    // image table as text could not be read back as the same enum value.
    const std::optional<ImageStatus> read = imageStatusFromText(text);
    QVERIFY(read.has_value());
    QCOMPARE(*read, status);
}

void TestStatusTexts::unknownTextIsNoImageStatus()
{
    // Lookup is exact. An empty text, a valid text with a trailing space, and a text that belongs
    // to download statuses all give no value rather than the nearest match.
    QVERIFY(!imageStatusFromText(QString()).has_value());
    QVERIFY(!imageStatusFromText(QStringLiteral("上传成功 ")).has_value());
    QVERIFY(!imageStatusFromText(QStringLiteral("下载成功")).has_value());
}

void TestStatusTexts::downloadStatuses_data()
{
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ItemOutcome>("outcome");

    QTest::newRow("ready") << DownloadStatus::Ready << QStringLiteral("准备下载") << ItemOutcome::Open;
    QTest::newRow("checking") << DownloadStatus::Checking << QStringLiteral("核对中") << ItemOutcome::Open;
    QTest::newRow("mian") << DownloadStatus::Mian << QStringLiteral("免图") << ItemOutcome::Skipped;
    QTest::newRow("no image") << DownloadStatus::NoImage << QStringLiteral("暂不配图") << ItemOutcome::Skipped;
    QTest::newRow("succeeded") << DownloadStatus::Succeeded << QStringLiteral("下载成功") << ItemOutcome::Succeeded;
    QTest::newRow("local copy") << DownloadStatus::LocalCopy << QStringLiteral("本地已有") << ItemOutcome::Skipped;
    QTest::newRow("failed") << DownloadStatus::Failed << QStringLiteral("下载失败") << ItemOutcome::Failed;
    // Both kinds of status use the same text for stopped, so that text alone cannot tell an image
    // status from a download status. For that reason only image texts are parsed back in this
    // file.
    QTest::newRow("stopped") << DownloadStatus::Stopped << QStringLiteral("已停止") << ItemOutcome::Stopped;
}

void TestStatusTexts::downloadStatuses()
{
    QFETCH(DownloadStatus, status);
    QFETCH(QString, text);
    QFETCH(ItemOutcome, outcome);

    QCOMPARE(statusText(status), text);
    // For download statuses, only the mapping to text and the outcome are checked.
    QCOMPARE(outcomeOf(status), outcome);
}

QTEST_GUILESS_MAIN(TestStatusTexts)
#include "tst_statustexts.moc"
