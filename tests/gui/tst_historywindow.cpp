// The history window: a page of rows at a time with the filter's choices, a
// thumbnail of each picture still on disk, and the failed uploads of a day
// handed on to be sent again.

#include "picturefiles.h"

#include "batch/historyquery.h"
#include "gui/historywindow.h"
#include "store/database.h"
#include "store/history.h"
#include "store/queuetransaction.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>

namespace {

// Column indexes into the history table as these tests read it; column 0, used unnamed below,
// carries the thumbnail icon.
const int TIME_COLUMN = 1;
const int NAME_COLUMN = 3;
const int FOLDER_COLUMN = 4;
const int STATUS_COLUMN = 6;
const int REASON_COLUMN = 7;
// Rows per page: with 250 rows recorded the pages hold 100, 100 and 50, so three pages.
const int PAGE_ROWS = 100;

} // namespace

// Each test gets a fresh temporary folder and database from init(), records its rows, and only
// then builds the window, so the window sees those rows when it first fills the table.
class TestHistoryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pagesHoldOneHundredRowsNewestFirst();
    void statusFilterOffersEveryStatusARowIsRecordedWith();
    void statusAndJobNarrowTheRows_data();
    void statusAndJobNarrowTheRows();
    void picturesOnDiskGetAThumbnail();
    void downloadsShowTheNameGivenAndTheFileSaved();
    void failedUploadsOfTheChosenDayAreHandedOn();

private:
    // Records one history row whose subject and path are both path; the row counts as failed
    // exactly when a reason is given.
    void add(qint64 timeMs, HistoryJob job, const QString &path, const QString &status, const QString &reason = {});
    // Looks the table up by object name, so a renamed table makes this return null.
    QTableWidget *table() const { return window->findChild<QTableWidget *>(QStringLiteral("historyTable")); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> database;
    std::unique_ptr<HistoryQuery> history;
    std::unique_ptr<HistoryWindow> window;
    // Wall-clock milliseconds taken in init(); rows are placed at small offsets from it, so their
    // order depends only on the offsets.
    qint64 now = 0;
};

// A failing QVERIFY returns from init() early, which leaves the later members unset.
void TestHistoryWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dir->path()));
    history = std::make_unique<HistoryQuery>(*database);
    now = QDateTime::currentMSecsSinceEpoch();
}

// Reset in reverse order of construction: the window queries history, history reads the database,
// and the database lives in the temporary folder.
void TestHistoryWindow::cleanup()
{
    window.reset();
    history.reset();
    database.reset();
    dir.reset();
}

void TestHistoryWindow::add(qint64 timeMs, HistoryJob job, const QString &path, const QString &status,
                            const QString &reason)
{
    HistoryEntry entry;
    entry.timeMs = timeMs;
    entry.job = job;
    entry.subject = path;
    entry.path = path;
    entry.status = status;
    entry.reason = reason;
    // Upload rows with a reason, such as an HTTP error, are the ones the failed filter and the
    // retry button pick up.
    entry.failed = !reason.isEmpty();
    // A History is made over the shared database for each call.
    History(*database).add(entry);
}

// Row i is recorded at now - 250 + i, so i = 249 is the newest and i = 0 the oldest.
void TestHistoryWindow::pagesHoldOneHundredRowsNewestFirst()
{
    {
        // The writes go through one QueueTransaction whose scope ends before the window is built
        // and reads them.
        QueueTransaction writes(*database);
        for (int i = 0; i < 250; ++i)
            add(now - 250 + i, HistoryJob::Upload, QStringLiteral("/pics/图%1.png").arg(i), QStringLiteral("上传成功"));
    }
    window = std::make_unique<HistoryWindow>(*history);
    QCOMPARE(table()->rowCount(), PAGE_ROWS);
    // The name column shows only the file name, not its folder.
    QCOMPARE(table()->item(0, NAME_COLUMN)->text(), QStringLiteral("图249.png"));
    auto *next = window->findChild<QPushButton *>(QStringLiteral("historyNext"));
    auto *previous = window->findChild<QPushButton *>(QStringLiteral("historyPrevious"));
    auto *page = window->findChild<QLabel *>(QStringLiteral("historyPage"));
    QVERIFY(!previous->isEnabled());
    // 250 rows at 100 a page round up to 3 pages.
    QCOMPARE(page->text(), QStringLiteral("第 1/3 页"));
    next->click();
    next->click();
    QCOMPARE(page->text(), QStringLiteral("第 3/3 页"));
    // The third page holds 250 - 200 = 50 rows, and its last row is the oldest, i = 0.
    QCOMPARE(table()->rowCount(), 50);
    QCOMPARE(table()->item(49, NAME_COLUMN)->text(), QStringLiteral("图0.png"));
    QVERIFY(!next->isEnabled());
    QVERIFY(!table()->item(0, TIME_COLUMN)->text().isEmpty());
}

// No rows are recorded here, so the choices cannot come from the data.
void TestHistoryWindow::statusFilterOffersEveryStatusARowIsRecordedWith()
{
    window = std::make_unique<HistoryWindow>(*history);
    const auto *statusBox = window->findChild<QComboBox *>(QStringLiteral("historyStatus"));
    QStringList offered;
    for (int i = 0; i < statusBox->count(); ++i)
        offered.append(statusBox->itemText(i));
    // The uploads' statuses, then the downloads'; 已停止 once.
    QCOMPARE(offered, (QStringList{QStringLiteral("全部状态"), QStringLiteral("失败"), QStringLiteral("上传成功"),
                                   QStringLiteral("已经存在"), QStringLiteral("OSS失败"), QStringLiteral("登记失败"),
                                   QStringLiteral("读取失败"), QStringLiteral("已停止"), QStringLiteral("下载成功"),
                                   QStringLiteral("下载失败"), QStringLiteral("本地已有")}));
}

// Newest first, the four rows the test records are 酸辣汤 (now - 1), 红烧肉 (now - 2), 拒 (now - 3) and 成
// (now - 4).
void TestHistoryWindow::statusAndJobNarrowTheRows_data()
{
    QTest::addColumn<int>("job");        // 0 all, 1 uploads, 2 downloads
    QTest::addColumn<QString>("status"); // as the status box shows it
    QTest::addColumn<QStringList>("names");

    QTest::newRow("everything") << 0 << QStringLiteral("全部状态")
                                << QStringList{QStringLiteral("汤/酸辣汤"), QStringLiteral("热菜/红烧肉"),
                                               QStringLiteral("拒.png"), QStringLiteral("成.png")};
    // 失败 takes the rows recorded as failed: the MD5 mismatch, marked failed, and 拒, which has a
    // reason. 本地已有 and 上传成功 are left out.
    QTest::newRow("failed") << 0 << QStringLiteral("失败")
                            << QStringList{QStringLiteral("汤/酸辣汤"), QStringLiteral("拒.png")};
    QTest::newRow("failed uploads") << 1 << QStringLiteral("失败") << QStringList{QStringLiteral("拒.png")};
    QTest::newRow("downloads") << 2 << QStringLiteral("全部状态")
                               << QStringList{QStringLiteral("汤/酸辣汤"), QStringLiteral("热菜/红烧肉")};
    QTest::newRow("one status") << 0 << QStringLiteral("本地已有") << QStringList{QStringLiteral("热菜/红烧肉")};
}

void TestHistoryWindow::statusAndJobNarrowTheRows()
{
    QFETCH(int, job);
    QFETCH(QString, status);
    QFETCH(QStringList, names);
    add(now - 4, HistoryJob::Upload, QStringLiteral("/pics/成.png"), QStringLiteral("上传成功"));
    add(now - 3, HistoryJob::Upload, QStringLiteral("/pics/拒.png"), QStringLiteral("OSS失败"), QStringLiteral("HTTP 403"));
    // Download rows are recorded without a path, so the name column shows the subject.
    HistoryEntry local;
    local.timeMs = now - 2;
    local.job = HistoryJob::Download;
    local.subject = QStringLiteral("热菜/红烧肉");
    local.status = QStringLiteral("本地已有");
    History(*database).add(local);
    HistoryEntry mismatch = local;
    mismatch.timeMs = now - 1;
    mismatch.subject = QStringLiteral("汤/酸辣汤");
    mismatch.status = QStringLiteral("下载失败");
    mismatch.reason = QStringLiteral("内容与MD5不符");
    mismatch.failed = true;
    History(*database).add(mismatch);

    window = std::make_unique<HistoryWindow>(*history);
    window->findChild<QComboBox *>(QStringLiteral("historyJob"))->setCurrentIndex(job);
    auto *statusBox = window->findChild<QComboBox *>(QStringLiteral("historyStatus"));
    // The status is chosen by the text the box shows, which gives its index.
    statusBox->setCurrentIndex(statusBox->findText(status));
    // The choices take effect only when the search button is clicked.
    window->findChild<QPushButton *>(QStringLiteral("historySearch"))->click();

    QStringList shown;
    for (int row = 0; row < table()->rowCount(); ++row)
        shown.append(table()->item(row, NAME_COLUMN)->text());
    QCOMPARE(shown, names);
    // Any shown row whose status contains 失败 must show its reason.
    for (int row = 0; row < table()->rowCount(); ++row) {
        if (table()->item(row, STATUS_COLUMN)->text().contains(QStringLiteral("失败")))
            QVERIFY(!table()->item(row, REASON_COLUMN)->text().isEmpty());
    }
}

// Newest first: row 0 is the deleted file (now - 1) and row 1 the file on disk (now - 2).
void TestHistoryWindow::picturesOnDiskGetAThumbnail()
{
    const QString picture = writeFile(dir->filePath(QStringLiteral("在盘上.png")), pngBytes(1500, 600));
    add(now - 2, HistoryJob::Upload, picture, QStringLiteral("上传成功"));
    add(now - 1, HistoryJob::Upload, dir->filePath(QStringLiteral("已删除.png")), QStringLiteral("上传成功"));
    window = std::make_unique<HistoryWindow>(*history);
    QCOMPARE(table()->rowCount(), 2);
    // QTRY_VERIFY keeps polling until the icon is set or the timeout passes.
    QTRY_VERIFY(!table()->item(1, 0)->icon().isNull());
    const QSize thumbnail = table()->item(1, 0)->icon().availableSizes().value(0);
    // The 1500×600 picture must be scaled to fit within 48×48; if it does not, the failure message
    // gives the width.
    QVERIFY2(thumbnail.width() <= 48 && thumbnail.height() <= 48, qPrintable(QString::number(thumbnail.width())));
    QVERIFY(table()->item(0, 0)->icon().isNull());
}

// The entries are recorded at now - 10, now - 9 and now - 8, so the first entry ends up in row 2.
void TestHistoryWindow::downloadsShowTheNameGivenAndTheFileSaved()
{
    // The name the site gave, and where the run saved it.
    const QList<std::pair<QString, QString>> downloads{
        {QStringLiteral("热/凉/红烧肉?"), QStringLiteral("热／凉/红烧肉？.jpg")},
        {QStringLiteral("热菜/红烧肉"), QStringLiteral("热菜/红烧肉 (2).jpg")},
        {QStringLiteral("汤/酸辣汤"), QStringLiteral("汤/酸辣汤.jpg")},
    };
    for (qsizetype i = 0; i < downloads.size(); ++i) {
        HistoryEntry entry;
        entry.timeMs = now - 10 + i;
        entry.job = HistoryJob::Download;
        entry.subject = downloads.at(i).first;
        entry.path = dir->filePath(downloads.at(i).second);
        entry.status = QStringLiteral("下载成功");
        History(*database).add(entry);
    }
    window = std::make_unique<HistoryWindow>(*history);
    QCOMPARE(table()->rowCount(), 3);
    // Newest first.
    QCOMPARE(table()->item(2, NAME_COLUMN)->text(), QStringLiteral("热/凉/红烧肉?"));
    // The tooltip names only the saved file, the part after the last slash of 热／凉/红烧肉？.jpg.
    QCOMPARE(table()->item(2, NAME_COLUMN)->toolTip(), QStringLiteral("保存为：红烧肉？.jpg"));
    // The folder column shows the saved file's folder in native separators, including the
    // full-width slash it was saved under.
    QCOMPARE(table()->item(2, FOLDER_COLUMN)->text(), QDir::toNativeSeparators(dir->filePath(QStringLiteral("热／凉"))));
    QCOMPARE(table()->item(1, NAME_COLUMN)->toolTip(), QStringLiteral("保存为：红烧肉 (2).jpg"));
    QCOMPARE(table()->item(0, NAME_COLUMN)->text(), QStringLiteral("汤/酸辣汤"));
    // No tooltip appears when the saved file is the given name's last part plus .jpg.
    QCOMPARE(table()->item(0, NAME_COLUMN)->toolTip(), QString());
}

void TestHistoryWindow::failedUploadsOfTheChosenDayAreHandedOn()
{
    // Distinct trailing bytes keep the three files' contents different.
    const QString refused = writeFile(dir->filePath(QStringLiteral("拒.png")), pngBytes(1500, 600) + "a");
    const QString unregistered = writeFile(dir->filePath(QStringLiteral("未登记.png")), pngBytes(1500, 600) + "b");
    const QString yesterday = writeFile(dir->filePath(QStringLiteral("昨天.png")), pngBytes(1500, 600) + "c");
    const qint64 dayMs = 24LL * 60 * 60 * 1000;
    // Noon of today in local time; one dayMs back is yesterday's noon.
    const qint64 noon = QDateTime(QDate::currentDate(), QTime(12, 0)).toMSecsSinceEpoch();
    add(noon - dayMs, HistoryJob::Upload, yesterday, QStringLiteral("OSS失败"), QStringLiteral("HTTP 403"));
    add(noon, HistoryJob::Upload, refused, QStringLiteral("OSS失败"), QStringLiteral("HTTP 403"));
    add(noon + 1, HistoryJob::Upload, dir->filePath(QStringLiteral("成.png")), QStringLiteral("上传成功"));
    add(noon + 2, HistoryJob::Upload, unregistered, QStringLiteral("登记失败"), QStringLiteral("返回码 8003"));
    add(noon + 3, HistoryJob::Upload, refused, QStringLiteral("OSS失败"), QStringLiteral("HTTP 403"));
    add(noon + 4, HistoryJob::Upload, dir->filePath(QStringLiteral("不在了.png")), QStringLiteral("OSS失败"),
        QStringLiteral("HTTP 403"));

    window = std::make_unique<HistoryWindow>(*history);
    // Records each retryUploads emission; its first argument is the list of paths handed on.
    QSignalSpy handed(window.get(), &HistoryWindow::retryUploads);
    auto *retry = window->findChild<QPushButton *>(QStringLiteral("historyRetry"));
    // The retry button is off until a row is selected.
    QVERIFY(!retry->isEnabled());
    // Newest first, row 2 is the noon + 2 row, and choosing it chooses today.
    table()->selectRow(2); // 登记失败 at noon + 2
    QVERIFY(retry->isEnabled());
    retry->click();
    QCOMPARE(handed.size(), 1);
    // Each once, of that day only, and only what is still on disk.
    QCOMPARE(handed.first().first().toStringList(), (QStringList{refused, unregistered}));
}

QTEST_MAIN(TestHistoryWindow)

#include "tst_historywindow.moc"
