// The history table: what a look at it with a filter returns, a page at a
// time, and the rows that go once they are past their keeping.

#include "base/config.h"
#include "store/database.h"
#include "store/history.h"
#include "store/queuetransaction.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Milliseconds in a day: 24 × 60 × 60 × 1000 = 86 400 000.
const qint64 DAY_MS = 24LL * 60 * 60 * 1000;
// A fixed moment: every row of the tests is placed relative to it.
const qint64 NOW_MS = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();

// Builds one row with a fixed account and MD5, and a path equal to the subject. The test checks
// every row it reads back against two rules, so rows made here must keep them: a row is failed
// exactly when it has a reason, and a subject starts with '/' exactly for an upload.
HistoryEntry entry(qint64 timeMs, HistoryJob job, const QString &subject, const QString &status,
                   const QString &reason = {}, bool failed = false)
{
    HistoryEntry e;
    e.timeMs = timeMs;
    e.job = job;
    e.account = QStringLiteral("demo");
    e.subject = subject;
    e.path = subject;
    e.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    e.status = status;
    e.reason = reason;
    e.failed = failed;
    return e;
}

// Keeps the rows' order, so comparing the result checks the order as well as which rows came back.
QStringList subjects(const QList<HistoryEntry> &rows)
{
    QStringList list;
    for (const HistoryEntry &row : rows)
        list.append(row.subject);
    return list;
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void filterPicksTheRows_data();
    void filterPicksTheRows();
    void pagesGoNewestFirstAndForEachOldestFirst();
    void rowsPastTheirKeepingAreRemoved_data();
    void rowsPastTheirKeepingAreRemoved();

private:
    // Made fresh for each test by init and dropped by cleanup, so no test sees another's rows or
    // config file.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> database;
};

void TestHistory::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dir->path()));
    // The runs of a few days: uploads and downloads, successes and failures.
    History history(*database);
    // Lives to the end of init, so its scope spans all seven adds below.
    QueueTransaction writes(*database);
    // Seven rows over three days. Rows on the same day are 1 ms apart, so each has its own time
    // and the newest-first order is fixed: 汤, 凉菜, 热菜, 100%_辣, 鱼香肉丝, 拍黄瓜.png, 红烧肉.png.
    const QList<HistoryEntry> rows{
        entry(NOW_MS - 3 * DAY_MS, HistoryJob::Upload, QStringLiteral("/pics/红烧肉.png"), QStringLiteral("上传成功")),
        entry(NOW_MS - 3 * DAY_MS + 1, HistoryJob::Upload, QStringLiteral("/pics/拍黄瓜.png"), QStringLiteral("已经存在")),
        entry(NOW_MS - 2 * DAY_MS, HistoryJob::Upload, QStringLiteral("/pics/鱼香肉丝.png"), QStringLiteral("OSS失败"),
              QStringLiteral("HTTP 403"), true),
        entry(NOW_MS - 2 * DAY_MS + 1, HistoryJob::Upload, QStringLiteral("/pics/100%_辣.png"), QStringLiteral("登记失败"),
              QStringLiteral("返回码 8003"), true),
        entry(NOW_MS - DAY_MS, HistoryJob::Download, QStringLiteral("热菜/红烧肉"), QStringLiteral("下载成功")),
        entry(NOW_MS - DAY_MS + 1, HistoryJob::Download, QStringLiteral("凉菜/拍黄瓜"), QStringLiteral("本地已有")),
        entry(NOW_MS - DAY_MS + 2, HistoryJob::Download, QStringLiteral("汤/酸辣汤"), QStringLiteral("下载失败"),
              QStringLiteral("内容与MD5不符"), true),
    };
    for (const HistoryEntry &row : rows)
        history.add(row);
}

void TestHistory::cleanup()
{
    // Drops the config file that rowsPastTheirKeepingAreRemoved writes into dir, which is about to
    // be removed.
    setConfigFilePath(QString());
    // The database is destroyed before the folder it was opened in.
    database.reset();
    dir.reset();
}

void TestHistory::filterPicksTheRows_data()
{
    QTest::addColumn<qint64>("sinceMs");
    QTest::addColumn<qint64>("untilMs");
    QTest::addColumn<bool>("uploads");
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<bool>("failedOnly");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // newest first

    const QString all;
    // Zero for since and until, and a null status and text, put no bound on the rows, so all seven
    // come back.
    QTest::newRow("everything") << qint64(0) << qint64(0) << true << true << false << all << all
                                << QStringList{QStringLiteral("汤/酸辣汤"), QStringLiteral("凉菜/拍黄瓜"),
                                               QStringLiteral("热菜/红烧肉"), QStringLiteral("/pics/100%_辣.png"),
                                               QStringLiteral("/pics/鱼香肉丝.png"), QStringLiteral("/pics/拍黄瓜.png"),
                                               QStringLiteral("/pics/红烧肉.png")};
    QTest::newRow("failed, every job") << qint64(0) << qint64(0) << true << true << true << all << all
                                       << QStringList{QStringLiteral("汤/酸辣汤"), QStringLiteral("/pics/100%_辣.png"),
                                                      QStringLiteral("/pics/鱼香肉丝.png")};
    QTest::newRow("failed uploads") << qint64(0) << qint64(0) << true << false << true << all << all
                                    << QStringList{QStringLiteral("/pics/100%_辣.png"),
                                                   QStringLiteral("/pics/鱼香肉丝.png")};
    // The 热菜 row lies exactly at sinceMs and is returned, so the lower bound is inclusive.
    QTest::newRow("downloads since yesterday")
        << NOW_MS - DAY_MS << qint64(0) << false << true << false << all << all
        << QStringList{QStringLiteral("汤/酸辣汤"), QStringLiteral("凉菜/拍黄瓜"), QStringLiteral("热菜/红烧肉")};
    // 热菜 at exactly NOW - 1 day is left out while both uploads at NOW - 2 days and NOW - 2 days +
    // 1 ms are in, so the upper bound is exclusive.
    QTest::newRow("one day") << NOW_MS - 2 * DAY_MS << NOW_MS - DAY_MS << true << true << false << all << all
                             << QStringList{QStringLiteral("/pics/100%_辣.png"), QStringLiteral("/pics/鱼香肉丝.png")};
    QTest::newRow("by status") << qint64(0) << qint64(0) << true << true << false << QStringLiteral("本地已有") << all
                               << QStringList{QStringLiteral("凉菜/拍黄瓜")};
    // The text matches part of a subject: both 拍黄瓜 rows come back, one of each job.
    QTest::newRow("name search") << qint64(0) << qint64(0) << true << true << false << all << QStringLiteral("拍黄瓜")
                                 << QStringList{QStringLiteral("凉菜/拍黄瓜"), QStringLiteral("/pics/拍黄瓜.png")};
    // The member's text is text, not a pattern.
    QTest::newRow("search for a percent sign") << qint64(0) << qint64(0) << true << true << false << all
                                               << QStringLiteral("%_") << QStringList{QStringLiteral("/pics/100%_辣.png")};
    // Only a row that did not fail has this status, so combining it with failedOnly leaves an
    // empty list and a count of zero.
    QTest::newRow("nothing matches") << qint64(0) << qint64(0) << true << true << true << QStringLiteral("上传成功")
                                     << all << QStringList{};
}

void TestHistory::filterPicksTheRows()
{
    QFETCH(qint64, sinceMs);
    QFETCH(qint64, untilMs);
    QFETCH(bool, uploads);
    QFETCH(bool, downloads);
    QFETCH(bool, failedOnly);
    QFETCH(QString, status);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    HistoryFilter filter;
    filter.sinceMs = sinceMs;
    filter.untilMs = untilMs;
    filter.uploads = uploads;
    filter.downloads = downloads;
    filter.failedOnly = failedOnly;
    filter.status = status;
    filter.text = text;
    const History history(*database);
    // A page of 100 is larger than the seven rows, so one page holds the whole result; count must
    // agree with its size.
    const QList<HistoryEntry> rows = history.page(filter, 0, 100);
    QCOMPARE(subjects(rows), expected);
    QCOMPARE(history.count(filter), expected.size());
    // Each field read back must still match how entry built it.
    for (const HistoryEntry &row : rows) {
        QCOMPARE(row.failed, !row.reason.isEmpty());
        QCOMPARE(row.job, row.subject.startsWith(QLatin1Char('/')) ? HistoryJob::Upload : HistoryJob::Download);
    }
}

void TestHistory::pagesGoNewestFirstAndForEachOldestFirst()
{
    const History history(*database);
    const HistoryFilter everything;
    // Pages of 3 from offsets 0, 3 and 6 split the seven rows as 3, 3 and 1; the last page holds
    // the oldest row alone.
    const QList<HistoryEntry> first = history.page(everything, 0, 3);
    const QList<HistoryEntry> second = history.page(everything, 3, 3);
    const QList<HistoryEntry> last = history.page(everything, 6, 3);
    QCOMPARE(first.size(), 3);
    QCOMPARE(second.size(), 3);
    QCOMPARE(last.size(), 1);
    QCOMPARE(last.first().subject, QStringLiteral("/pics/红烧肉.png"));
    QCOMPARE(last.first().status, QStringLiteral("上传成功"));
    // The stored time is read back to the exact millisecond.
    QCOMPARE(last.first().timeMs, NOW_MS - 3 * DAY_MS);

    QStringList oldestFirst;
    // Prepending reverses the visiting order. The list then equals the newest-first pages only if
    // forEach went oldest first.
    history.forEach(everything, [&oldestFirst](const HistoryEntry &row) { oldestFirst.prepend(row.subject); });
    QCOMPARE(oldestFirst, subjects(first + second + last));
}

void TestHistory::rowsPastTheirKeepingAreRemoved_data()
{
    QTest::addColumn<QString>("keepDays"); // in config.ini; null: none there
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("oldestLeft");

    // With the default 180 days at NOW + 177 days, the cutoff is NOW - 3 days. The oldest row sits
    // exactly on it and stays, so all 7 are left.
    QTest::newRow("the default keeps 180 days")
        << QString() << NOW_MS + 177 * DAY_MS << 7 << QStringLiteral("/pics/红烧肉.png");
    // At NOW + 178 days the cutoff is NOW - 2 days. Both rows from NOW - 3 days go, while 鱼香肉丝,
    // exactly on the cutoff, stays: 5 are left.
    QTest::newRow("past 180 days the oldest go")
        << QString() << NOW_MS + 178 * DAY_MS << 5 << QStringLiteral("/pics/鱼香肉丝.png");
    // The cutoff is NOW - 1 day. Only the three downloads, from 热菜 exactly on it onward, are left.
    QTest::newRow("one day kept") << QStringLiteral("1") << NOW_MS << 3 << QStringLiteral("热菜/红烧肉");
    // A value that is not a number falls back to 180 days, and at NOW no row is that old.
    QTest::newRow("no number: the default") << QStringLiteral("lang") << NOW_MS << 7 << QStringLiteral("/pics/红烧肉.png");
}

void TestHistory::rowsPastTheirKeepingAreRemoved()
{
    QFETCH(QString, keepDays);
    QFETCH(qint64, nowMs);
    QFETCH(int, left);
    QFETCH(QString, oldestLeft);

    const QString config = dir->filePath(QStringLiteral("config.ini"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The Server section is written every time; the History section only when the row gives a
    // value.
    file.write("[Server]\ndomain=http://www.zamtu.test\n");
    if (!keepDays.isNull())
        file.write("[History]\nkeepDays=" + keepDays.toUtf8() + '\n');
    file.close();
    setConfigFilePath(config);

    History history(*database);
    // The return value is the number of rows removed, seven less the ones left.
    QCOMPARE(history.removeExpired(nowMs), 7 - left);
    QCOMPARE(history.count({}), left);
    // In newest-first order the last row, at offset left - 1, is the oldest one left.
    QCOMPARE(history.page({}, left - 1, 1).constFirst().subject, oldestLeft);
}

QTEST_GUILESS_MAIN(TestHistory)

#include "tst_history.moc"
