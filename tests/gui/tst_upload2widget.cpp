#include "api/session.h"
#include "batch/sendpolicy.h"
#include "net/networksetup.h"
#include "apptesthelpers.h"
#include "picturefiles.h"
#include "queuestatuses.h"
#include "storagestandin.h"

#include "api/api.h"
#include "batch/upload/folderwatch.h"
#include "batch/upload/uploadrun.h"
#include "gui/upload2widget.h"
#include "storage/ossapi.h"
#include "store/database.h"
#include "store/imagequeue.h"

#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QCheckBox>
#include <QDialog>
#include <QTableWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The info label's text on a fresh page, which stays until a run reports counters.
const QString HINT = QStringLiteral(
    "请选择目录后点击上传图片（后缀：.jpeg,.jpg,.png,.gif；宽高和大于：2000；文件名：含中文）");
// The line the log shows ahead of the first line it receives; a fresh page's log is empty until
// then, and the line is later pushed out like any other.
const QString READY = QStringLiteral("准备就绪...");
// Upper bound in milliseconds for waits that cover a whole run, used by waitForEnd and by the wait
// for the first upload in the unfinished-run test.
const int RUN_MS = 20000;

// Builds the info label's counter text in the order total, already existing, failed, succeeded.
// Tests append extra segments, such as the left-out or registered counts, after it.
QString counters(int total, int exists, int error, int success)
{
    return QStringLiteral("总图片：%1 已经存在：%2 上传失败：%3 上传成功:%4")
        .arg(total).arg(exists).arg(error).arg(success);
}

} // namespace

// Qt Test case. The members hold the fixture shared by every test and the per-test objects that
// init rebuilds and cleanup tears down.
class TestUpload2Widget : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void freshPageShowsHintUntilFirstLogLine();
    void runReportsEachOutcome();
    void refusedRegistrationCountsAsFailure();
    void leftOutFilesAreCountedAndListedWithTheirReasons();
    void registeredPicturesAreCountedWithoutALineEach();
    void watchingPageSaysSoAndKeepsCounting();
    void logKeepsLast101Lines();
    void logShowsPathsAsPlainText();
    void cancelledDialogEmptiesFieldAndEnablesStart();
    void missingFolderOpensDialogAtWorkingDirectory();
    void startIsRefusedWhileRunning();
    void progressIsBusyWhileWalkingAndFullExactlyAtTheSummary();
    void buttonsFollowTheRun();
    void stopEndsTheRunWithRequestsInFlight();
    void exportWritesEveryPictureAsCsv();
    void nextPageRemembersTheFolderAndTellsOfAnUnfinishedRun();
    void secondRunOnTheDatabaseIsRefused();

private:
    QString picture(const QString &name, QColor colour);
    void chooseFolder(const QString &folder);
    void startRun(const QString &folder);
    bool waitForEnd();
    QStringList logLines() const;
    // On an empty log, value(-1) returns an empty string, so callers can test it without a size
    // check.
    QString lastLine() const { return logLines().value(logLines().size() - 1); }
    // Returns every log line that mentions the path, with the path cut out so the lines can be
    // compared across temporary folders.
    QStringList linesFor(const QString &path) const;
    // Closes the next modal folder dialog once it shows, after inspecting it.
    void rejectNextDialog(std::function<void(QFileDialog *)> inspect);
    // Looks the widget up by object name among all of the page's descendants, and yields null when
    // no widget of that type has the name.
    template<typename T>
    T *child(const char *name) const
    {
        return page->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    // Enabled buttons, in the order start, stop, retry, export.
    QString enabledButtons() const;

    // Local server that answers probes, uploads and registrations. Tests seed its sets and scripts
    // before a run and read back what it received afterwards.
    StorageStandIn standIn;
    std::unique_ptr<Api> api;
    // Created once in initTestCase and shared by every test; the page reaches it only through the
    // send policy.
    Session *session = nullptr;
    SendPolicy *sending = nullptr;
    std::unique_ptr<OSSApi> ossApi;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<QTemporaryDir> picturesDir;
    // Rebuilt by init for each test, and a second and third time inside the unfinished-run test.
    std::unique_ptr<Upload2Widget> page;
    // The page's own run child, found by object name. The page owns it, so the pointer is stale
    // once the page is reset, until it is looked up again.
    UploadRun *run = nullptr;
};

void TestUpload2Widget::initTestCase()
{
    // Installed before the Api and storage clients are built on the shared network setup, and kept
    // for the whole test case; init only resets its records.
    standIn.install();
    api = std::make_unique<Api>(network);
    session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    api->setGate(session);
    // The page gets this policy rather than the session, so its runs go through the same gate as
    // every other token-bearing request.
    sending = new SendPolicy(session, nullptr, api.get()); // the runs wait while the login has lapsed
    ossApi = std::make_unique<OSSApi>(network);
}

void TestUpload2Widget::init()
{
    // Cleared before the page exists, so that state remembered by an earlier test, such as the
    // last folder, does not prefill this page.
    forgetUserState();
    dataDir = std::make_unique<QTemporaryDir>();
    picturesDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid());
    QVERIFY(picturesDir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dataDir->path()));
    // Clears what the previous test seeded and recorded, so that counts such as probes.size()
    // cover this test alone.
    standIn.reset();
    page = std::make_unique<Upload2Widget>(api.get(), sending, ossApi.get(), database.get());
    run = page->findChild<UploadRun *>(QStringLiteral("uploadRun"));
    QVERIFY(run);
    RunPolicy policy;
    // Three short retry delays, which keep any retrying inside the tests' waits.
    policy.retryDelaysMs = {20, 40, 80};
    run->setPolicy(policy);
}

void TestUpload2Widget::cleanup()
{
    // The page goes first because it holds a pointer to the database. The temporary folders go
    // last, after the database has let go of its files in dataDir.
    page.reset();
    database.reset();
    picturesDir.reset();
    dataDir.reset();
}

QString TestUpload2Widget::picture(const QString &name, QColor colour)
{
    // 1500 by 600 gives a width plus height of 2100, which is above the 2000 in the hint, so the
    // picture passes the size rule; the name must still contain Chinese to be chosen.
    return writePicture(picturesDir->filePath(name), 1500, 600, colour);
}

void TestUpload2Widget::chooseFolder(const QString &folder)
{
    // The folder comes from the dialog; a cancelled one still enables start.
    rejectNextDialog([](QFileDialog *) {});
    page->clickScan();
    // Set after the dialog closes, because a cancelled dialog empties the field.
    child<QLineEdit>("folderEdit")->setText(folder);
}

void TestUpload2Widget::startRun(const QString &folder)
{
    chooseFolder(folder);
    QTest::mouseClick(button("startButton"), Qt::LeftButton);
}

bool TestUpload2Widget::waitForEnd()
{
    // Both conditions are needed: the run can stop before the summary line is appended, and a
    // summary from an earlier run can already be the last line. Returns false after RUN_MS.
    return QTest::qWaitFor([this] { return !run->isRunning() && lastLine().contains(QStringLiteral("用时")); },
                           RUN_MS);
}

QStringList TestUpload2Widget::logLines() const
{
    // Blank lines are dropped, so an empty log gives an empty list, not one empty line.
    return child<QPlainTextEdit>("logView")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TestUpload2Widget::linesFor(const QString &path) const
{
    QStringList lines;
    for (const QString &line : logLines()) {
        // Matches the full-width colon together with the path, so only a path that follows a
        // prefix counts.
        const qsizetype at = line.indexOf(QStringLiteral("：") + path);
        if (at >= 0)
            lines.append(line.left(at + 1) + line.mid(at + 1 + path.size()));
    }
    return lines;
}

void TestUpload2Widget::rejectNextDialog(std::function<void(QFileDialog *)> inspect)
{
    // Parented to the page, so a timer whose dialog never shows is deleted with the page.
    auto *timer = new QTimer(page.get());
    connect(timer, &QTimer::timeout, page.get(), [timer, inspect] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // Ticks that find no modal file dialog do nothing, and polling goes on every 10 ms.
        if (!dialog)
            return;
        // Scheduled before the dialog is handled, so only one dialog is inspected and rejected per
        // call.
        timer->deleteLater();
        inspect(dialog);
        dialog->reject();
    });
    timer->start(10);
}

// Joins the texts of the enabled buttons with single spaces, and gives an empty string when none
// is enabled.
QString TestUpload2Widget::enabledButtons() const
{
    QStringList enabled;
    for (const char *name : {"startButton", "stopButton", "retryButton", "exportButton"}) {
        if (button(name)->isEnabled())
            enabled.append(button(name)->text());
    }
    return enabled.join(QLatin1Char(' '));
}

void TestUpload2Widget::freshPageShowsHintUntilFirstLogLine()
{
    auto *label = child<QLabel>("infoLabel");
    auto *log = child<QPlainTextEdit>("logView");
    auto *field = child<QLineEdit>("folderEdit");
    QCOMPARE(label->text(), HINT);
    QVERIFY(log->toPlainText().isEmpty());
    // The folder field has a fixed width of 400 pixels, and neither it nor the log takes focus.
    QCOMPARE(field->width(), 400);
    QCOMPARE(field->focusPolicy(), Qt::NoFocus);
    QCOMPARE(log->focusPolicy(), Qt::NoFocus);
    QStringList texts;
    // Gathers the field's buddy labels and every button's text, with disabled ones marked. The
    // sort makes the comparison independent of the order findChildren returns.
    for (const QLabel *other : page->findChildren<QLabel *>()) {
        if (other->buddy() == field)
            texts.append(other->text());
    }
    for (const QPushButton *each : page->findChildren<QPushButton *>())
        texts.append(each->text() + (each->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
    texts.sort();
    QCOMPARE(texts, (QStringList{"停止 (disabled)", "图片目录：", "导出结果 (disabled)", "开始上传 (disabled)",
                                 "未选中的图片... (disabled)", "浏览...", "重试失败 (disabled)"}));
    QVERIFY(!child<QCheckBox>("recheckBox")->isChecked());
    QVERIFY(!child<QCheckBox>("watchBox")->isChecked());

    // An empty folder: the walk's line and the summary are the whole run.
    startRun(picturesDir->path());
    QVERIFY(waitForEnd());
    const QStringList lines = logLines();
    // Exactly three lines: the ready line, the end of the walk and the summary.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), READY);
    QCOMPARE(lines.at(1), QStringLiteral("图片读取完毕！"));
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("上传完毕：总图片 0，已经存在 0，上传失败 0，上传成功 0，用时 ")),
             qPrintable(lines.at(2)));
    QCOMPARE(label->text(), counters(0, 0, 0, 0));
    // The status label repeats the summary line.
    QCOMPARE(child<QLabel>("statusLabel")->text(), lines.at(2));
}

void TestUpload2Widget::runReportsEachOutcome()
{
    const QString stored = picture(QStringLiteral("一已存.png"), Qt::red);
    const QString fresh = picture(QStringLiteral("二新图.png"), Qt::green);
    const QString failing = picture(QStringLiteral("三失败.png"), Qt::blue);
    standIn.stored.insert(fileMd5Hex(stored));
    standIn.failingUploads.insert(fileMd5Hex(failing));

    startRun(picturesDir->path());
    QVERIFY(waitForEnd());

    QCOMPARE(child<QLabel>("infoLabel")->text(), counters(3, 1, 1, 1));
    // Listed by code point: 一 U+4E00, 三 U+4E09, 二 U+4E8C.
    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, ImageStatus::Exists}, {2, ImageStatus::OssFailed}, {3, ImageStatus::Uploaded}}));
    // The page exposes the same four counters as properties, matching the label.
    QCOMPARE(page->property("total").toInt(), 3);
    QCOMPARE(page->property("exists").toInt(), 1);
    QCOMPARE(page->property("error").toInt(), 1);
    QCOMPARE(page->property("success").toInt(), 1);

    // The stored picture goes no further than the probe, and the failing one ends at its HTTP
    // status.
    QCOMPARE(linesFor(stored), (QStringList{"开始上传：", "图片已存在："}));
    QCOMPARE(linesFor(fresh), (QStringList{"开始上传：", "发送图片：", "发送成功：", "上传成功："}));
    QCOMPARE(linesFor(failing), (QStringList{"开始上传：", "发送图片：", "发送失败：（HTTP 403）"}));
    QCOMPARE(logLines().constFirst(), READY);
    QCOMPARE(logLines().count(QStringLiteral("图片读取完毕！")), 1);
    QVERIFY(lastLine().startsWith(QStringLiteral("上传完毕：总图片 3，已经存在 1，上传失败 1，上传成功 1，用时 ")));

    // Each picture is probed under its MD5; only absent ones are sent, and only
    // the stored one is registered, under its file name.
    QCOMPARE(QSet<QString>(standIn.probes.cbegin(), standIn.probes.cend()),
             (QSet<QString>{fileMd5Hex(stored), fileMd5Hex(fresh), fileMd5Hex(failing)}));
    // The size check catches a repeated probe that the set comparison above would hide.
    QCOMPARE(standIn.probes.size(), 3);
    QCOMPARE(QSet<QString>(standIn.uploads.cbegin(), standIn.uploads.cend()),
             (QSet<QString>{fileMd5Hex(fresh), fileMd5Hex(failing)}));
    QCOMPARE(standIn.uploads.size(), 2);
    QCOMPARE(standIn.registrations, (QList<QPair<QString, QString>>{{fileMd5Hex(fresh), "二新图.png"}}));
    // The page ran no event loop of its own inside a handler.
    QCOMPARE(standIn.deepestLoopLevel, 0);
}

void TestUpload2Widget::refusedRegistrationCountsAsFailure()
{
    const QString refused = picture(QStringLiteral("四拒绝.png"), Qt::yellow);
    standIn.refusedRegistrations.insert(fileMd5Hex(refused));

    startRun(picturesDir->path());
    QVERIFY(waitForEnd());

    // A single registration request, so the refusal is not tried again; the picture ends as
    // RegisterFailed and counts as a failure.
    QCOMPARE(standIn.registrations.size(), 1);
    QCOMPARE(linesFor(refused), (QStringList{"开始上传：", "发送图片：", "发送成功：", "登记失败：（返回码 9001）"}));
    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, ImageStatus::RegisterFailed}}));
    QCOMPARE(child<QLabel>("infoLabel")->text(), counters(1, 0, 1, 0));
}

void TestUpload2Widget::leftOutFilesAreCountedAndListedWithTheirReasons()
{
    picture(QStringLiteral("选中.png"), Qt::red);
    // 100 plus 100 is 200, well below the 2000 that the size rule requires.
    const QString small = writePicture(picturesDir->filePath(QStringLiteral("小图.png")), 100, 100, Qt::green);
    // Large enough, but left out because its name has no Chinese.
    const QString english = picture(QStringLiteral("english.png"), Qt::blue);

    startRun(picturesDir->path());
    QVERIFY(waitForEnd());

    // Retried because the left-out count can reach the label after the summary line.
    QTRY_COMPARE(child<QLabel>("infoLabel")->text(), counters(1, 0, 0, 1) + QStringLiteral(" 未选中：2"));
    QVERIFY(button("leftOutButton")->isEnabled());
    QTest::mouseClick(button("leftOutButton"), Qt::LeftButton);
    auto *dialog = page->findChild<QDialog *>(QStringLiteral("leftOutDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("leftOutTable"));
    QVERIFY(table);
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows.append(table->item(row, 0)->text() + QLatin1Char(' ') + table->item(row, 1)->text());
    // Both lists are sorted because the table's row order is not fixed.
    rows.sort();
    QStringList expected{english + QStringLiteral(" 文件名不含中文"), small + QStringLiteral(" 宽高和不大于2000")};
    expected.sort();
    QCOMPARE(rows, expected);
    dialog->close();

    // The export lists them too, with no number of their own.
    QStringList exported;
    for (const QStringList &row : run->resultRows())
        exported.append(row.at(0) + QLatin1Char('|') + row.at(4) + QLatin1Char('|') + row.at(5));
    QCOMPARE(exported.count(QStringLiteral("|未选中|文件名不含中文")), 1);
    QCOMPARE(exported.count(QStringLiteral("|未选中|宽高和不大于2000")), 1);
    QVERIFY(exported.contains(QStringLiteral("1|上传成功|")));
}

void TestUpload2Widget::registeredPicturesAreCountedWithoutALineEach()
{
    picture(QStringLiteral("一.png"), Qt::red);
    picture(QStringLiteral("二.png"), Qt::green);
    startRun(picturesDir->path());
    QVERIFY(waitForEnd());
    QCOMPARE(standIn.registrations.size(), 2);

    standIn.reset();
    // Start is clicked without a dialog; the run reuses the folder still in the field.
    QTest::mouseClick(button("startButton"), Qt::LeftButton);
    // Waits for the second walk line first, because waitForEnd alone would be satisfied by the
    // first run's summary.
    QTRY_COMPARE(logLines().count(QStringLiteral("图片读取完毕！")), 2);
    QVERIFY(waitForEnd());
    QTRY_COMPARE(child<QLabel>("infoLabel")->text(), counters(2, 0, 0, 0) + QStringLiteral(" 已登记：2"));
    // Pictures registered and unchanged cost no request at all and get one shared log line instead
    // of a line each.
    QCOMPARE(standIn.server.requestCount(), 0);
    QCOMPARE(logLines().count(QStringLiteral("已登记：2 张图片未变，无需再次上传")), 1);
    QCOMPARE(queueStatuses(*database).values(), QList<ImageStatus>(2, ImageStatus::Registered));
}

void TestUpload2Widget::watchingPageSaysSoAndKeepsCounting()
{
    picture(QStringLiteral("早有.png"), Qt::red);
    // Shortens the folder watch's timing so that the picture written later is picked up within the
    // test's waits.
    run->folderWatch()->setTiming({300, 100, WATCH_RESCAN_MS});
    child<QCheckBox>("watchBox")->setChecked(true);
    startRun(picturesDir->path());

    // The status names the folder in absolute form.
    const QString folder = QDir(picturesDir->path()).absolutePath();
    QTRY_COMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("正在监视：") + folder);
    QTRY_COMPARE(child<QLabel>("infoLabel")->text(), counters(1, 0, 0, 1));
    picture(QStringLiteral("后来.png"), Qt::green);
    // The second picture is uploaded by the watch, without a new start.
    QTRY_COMPARE(child<QLabel>("infoLabel")->text(), counters(2, 0, 0, 2));
    QVERIFY(run->isRunning());
    QVERIFY(button("stopButton")->isEnabled());
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("正在监视：") + folder);

    QTest::mouseClick(button("stopButton"), Qt::LeftButton);
    // Stopping is immediate: the run is no longer running as soon as the click returns.
    QVERIFY(!run->isRunning());
    // Retried because the status text changes after the stop.
    QTRY_VERIFY(child<QLabel>("statusLabel")->text().startsWith(QStringLiteral("上传已停止：总图片 2，")));
    QCOMPARE(standIn.registrations.size(), 2);
}

void TestUpload2Widget::logKeepsLast101Lines()
{
    for (int id = 1; id <= 150; ++id)
        Q_EMIT run->logLine(QStringLiteral("第%1行").arg(id));

    QStringList expected;
    for (int id = 50; id <= 150; ++id)
        expected.append(QStringLiteral("第%1行").arg(id));
    QTRY_COMPARE(logLines(), expected);
    auto *log = child<QPlainTextEdit>("logView");
    // The log stays scrolled to its newest line.
    QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
}

void TestUpload2Widget::logShowsPathsAsPlainText()
{
    // The name holds markup and a newline. Both must appear literally, neither rendered nor split
    // into two entries.
    const QString name = QStringLiteral("<b>粗体</b>\n第二行.png");
    const QString path = picturesDir->filePath(name);

    Q_EMIT run->logLine(QStringLiteral("读取失败：") + path);
    auto *log = child<QPlainTextEdit>("logView");
    QTRY_COMPARE(log->toPlainText(), READY + QStringLiteral("\n读取失败：") + path);

    // The two-line entry is one line of the log: once it leaves the window,
    // exactly it is gone.
    for (int id = 2; id <= 101; ++id)
        Q_EMIT run->logLine(QStringLiteral("第%1行").arg(id));
    QTRY_COMPARE(logLines().size(), 102);
    QCOMPARE(logLines().constFirst(), QStringLiteral("读取失败：") + path.section(QLatin1Char('\n'), 0, 0));
    Q_EMIT run->logLine(QStringLiteral("第102行"));
    QStringList expected;
    for (int id = 2; id <= 102; ++id)
        expected.append(QStringLiteral("第%1行").arg(id));
    QTRY_COMPARE(logLines(), expected);
}

void TestUpload2Widget::cancelledDialogEmptiesFieldAndEnablesStart()
{
    auto *field = child<QLineEdit>("folderEdit");
    QPushButton *start = button("startButton");
    QVERIFY(!start->isEnabled());
    // Start stays disabled even with text in the field until the dialog has been through once.
    field->setText(picturesDir->path());

    QString dialogFolder;
    QString caption;
    rejectNextDialog([&](QFileDialog *dialog) {
        dialogFolder = dialog->directory().absolutePath();
        caption = dialog->windowTitle();
    });
    page->clickScan();

    // The dialog opens at the folder the field held, with the page's caption.
    QCOMPARE(dialogFolder, QDir(picturesDir->path()).absolutePath());
    QCOMPARE(caption, QStringLiteral("请选择上传文件夹"));
    // Cancelling empties the field, yet start becomes enabled.
    QVERIFY(field->text().isEmpty());
    QVERIFY(start->isEnabled());
}

void TestUpload2Widget::missingFolderOpensDialogAtWorkingDirectory()
{
    auto *field = child<QLineEdit>("folderEdit");
    const QString gone = picturesDir->filePath(QStringLiteral("已删除"));
    // The field names a folder that does not exist.
    field->setText(gone);
    const QString workingFolder = picturesDir->filePath(QStringLiteral("工作"));
    const QString inWorking = writePicture(workingFolder + QStringLiteral("/当前.png"), 1500, 600);
    const QString previous = QDir::currentPath();
    // Changes the process's working directory, which the dialog falls back to; it is set back once
    // the walk has been checked.
    QVERIFY(QDir::setCurrent(workingFolder));

    QString dialogFolder;
    QString fieldWhileOpen = QStringLiteral("unset");
    rejectNextDialog([&](QFileDialog *dialog) {
        dialogFolder = dialog->directory().absolutePath();
        fieldWhileOpen = field->text();
    });
    page->clickScan();
    QCOMPARE(dialogFolder, QDir(workingFolder).absolutePath());
    // The field is already empty while the dialog is open.
    QVERIFY(fieldWhileOpen.isEmpty());

    // With the field empty after the cancel, a start walks the working folder.
    page->clickUpload();
    // Row 1 is the only picture in the working folder; the page walked it because the field was
    // empty.
    QTRY_COMPARE(queueStatuses(*database).value(1), ImageStatus::Uploaded);
    QDir::setCurrent(previous);
    QCOMPARE(findImageById(*database, 1).path, inWorking);
}

void TestUpload2Widget::startIsRefusedWhileRunning()
{
    picture(QStringLiteral("甲.png"), Qt::red);
    picture(QStringLiteral("乙.png"), Qt::green);
    picture(QStringLiteral("丙.png"), Qt::blue);
    // The member tries to start again while the first picture is being probed.
    bool startEnabledDuringRun = true;
    int tries = 0;
    // The connection ends with scope, before the variables it writes to, also
    // when a check below fails.
    QObject scope;
    connect(&standIn.server, &TestHttpServer::requestReceived, &scope,
            [&tries, &startEnabledDuringRun, this] { // clazy:exclude=lambda-in-connect
                // Only the first request tries to restart; later requests are only counted.
                if (tries++ > 0)
                    return;
                startEnabledDuringRun = button("startButton")->isEnabled();
                // Called while the first picture is being probed; it must neither start a second
                // walk nor add probes.
                page->clickUpload();
            });

    startRun(picturesDir->path());
    QVERIFY(waitForEnd());

    QVERIFY(tries > 0);
    QVERIFY(!startEnabledDuringRun);
    QCOMPARE(child<QLabel>("infoLabel")->text(), counters(3, 0, 0, 3));
    QCOMPARE(logLines().count(QStringLiteral("图片读取完毕！")), 1);
    QCOMPARE(standIn.probes.size(), 3);

    // Once the run is over, a start is a new run: counters reset, ids from 1.
    disconnect(&standIn.server, nullptr, &scope, nullptr);
    // Everything uploaded is now reported as stored by later probes.
    standIn.stored = QSet<QString>(standIn.uploads.cbegin(), standIn.uploads.cend());
    // Asked about again, though registered: they are found stored.
    child<QCheckBox>("recheckBox")->setChecked(true);
    QTest::mouseClick(button("startButton"), Qt::LeftButton);
    QTRY_COMPARE(child<QLabel>("infoLabel")->text(), counters(3, 3, 0, 0));
    QTRY_COMPARE(logLines().count(QStringLiteral("图片读取完毕！")), 2);
    // The new run numbers its rows from 1 again, and all three rows are found stored.
    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, ImageStatus::Exists}, {2, ImageStatus::Exists}, {3, ImageStatus::Exists}}));
}

void TestUpload2Widget::progressIsBusyWhileWalkingAndFullExactlyAtTheSummary()
{
    const QByteArray png = pngBytes(1500, 600);
    const int pictures = 40;
    for (int i = 0; i < pictures; ++i)
        writeFile(picturesDir->filePath(QStringLiteral("进度%1.png").arg(i, 2, 10, QLatin1Char('0'))),
                  png + QByteArray::number(i));
    auto *bar = child<QProgressBar>("progressBar");
    // Shown on screen: the bar full while no summary is shown would be wrong,
    // and so would a summary beside a bar that is not full.
    int fullWithoutSummary = 0;
    QList<int> values;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, page.get(), [&] {
        // A maximum of 0 is the busy state, so it never counts as full.
        const bool full = bar->maximum() > 0 && bar->value() == bar->maximum();
        const bool summary = lastLine().contains(QStringLiteral("用时"));
        if (full && !summary)
            ++fullWithoutSummary;
        // Values are only taken while the bar shows a figure; the sorted check then proves they
        // never went down.
        if (bar->maximum() > 0)
            values.append(bar->value());
    });

    chooseFolder(picturesDir->path());
    QTest::mouseClick(button("startButton"), Qt::LeftButton);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0); // still finding pictures: busy, no figure
    // Started after the click, so sampling happens only during waitForEnd's event processing.
    watcher.start(5);
    QVERIFY(waitForEnd());
    watcher.stop();

    QCOMPARE(bar->maximum(), pictures);
    QCOMPARE(bar->value(), pictures);
    QCOMPARE(fullWithoutSummary, 0);
    QVERIFY(!values.isEmpty());
    QVERIFY(std::is_sorted(values.cbegin(), values.cend()));
}

void TestUpload2Widget::buttonsFollowTheRun()
{
    const QString failing = picture(QStringLiteral("会失败.png"), Qt::red);
    picture(QStringLiteral("会成功.png"), Qt::green);
    // The first upload of the failing picture gets 403 and the next gets 204, so the first run
    // fails it and the retry succeeds.
    standIn.script(StorageStandIn::Upload, fileMd5Hex(failing),
                   {ScriptedResponse::withStatus(403), ScriptedResponse::withStatus(204)});
    QCOMPARE(enabledButtons(), QString());

    chooseFolder(picturesDir->path());
    QCOMPARE(enabledButtons(), QStringLiteral("开始上传"));
    QTest::mouseClick(button("startButton"), Qt::LeftButton);
    QCOMPARE(enabledButtons(), QStringLiteral("停止"));
    QVERIFY(waitForEnd());
    // One failure enables retry alongside start and export.
    QCOMPARE(enabledButtons(), QStringLiteral("开始上传 重试失败 导出结果"));

    QTest::mouseClick(button("retryButton"), Qt::LeftButton);
    QCOMPARE(enabledButtons(), QStringLiteral("停止"));
    QTRY_VERIFY(!run->isRunning());
    // With no failures left, retry is disabled again.
    QCOMPARE(enabledButtons(), QStringLiteral("开始上传 导出结果"));
    // The counters cover both pictures after the retry, not only the retried one.
    QCOMPARE(child<QLabel>("infoLabel")->text(), counters(2, 0, 0, 2));
    QVERIFY(lastLine().startsWith(QStringLiteral("上传完毕：总图片 2，已经存在 0，上传失败 0，上传成功 2，")));
}

void TestUpload2Widget::stopEndsTheRunWithRequestsInFlight()
{
    const QByteArray png = pngBytes(1500, 600);
    for (int i = 0; i < 10; ++i)
        writeFile(picturesDir->filePath(QStringLiteral("停%1.png").arg(i)), png + QByteArray::number(i));
    // Every upload hangs, so requests stay in flight until the stop.
    standIn.answerAll(StorageStandIn::Upload, ScriptedResponse::hanging());

    startRun(picturesDir->path());
    // Waits until six uploads are in flight on the storage host.
    QTRY_COMPARE(standIn.server.inFlight("zamtu.oss.zamtu.test"), 6);
    QTest::mouseClick(button("stopButton"), Qt::LeftButton);

    QVERIFY(waitForEnd());
    // All ten pictures, whether in flight or not yet sent, are counted as stopped.
    QVERIFY2(lastLine().startsWith(QStringLiteral("上传已停止：总图片 10，已经存在 0，上传失败 0，上传成功 0，已停止 10，")),
             qPrintable(lastLine()));
    const QMap<int, ImageStatus> stopped = queueStatuses(*database);
    for (const ImageStatus status : stopped)
        QCOMPARE(status, ImageStatus::Stopped);
    QCOMPARE(enabledButtons(), QStringLiteral("开始上传 重试失败 导出结果"));
    // Stopped pictures count as done, so the bar reaches 10.
    QCOMPARE(child<QProgressBar>("progressBar")->value(), 10);
    // Both hosts must drain their requests once the run has been stopped.
    QTRY_COMPARE(standIn.server.inFlight("zamtu.oss.zamtu.test") + standIn.server.inFlight("img.zamtu.test"), 0);
    const int sent = standIn.server.requestCount();
    QTest::qWait(100); // time for a stray request to arrive
    QCOMPARE(standIn.server.requestCount(), sent);
}

void TestUpload2Widget::exportWritesEveryPictureAsCsv()
{
    const QString good = picture(QStringLiteral("红烧肉.png"), Qt::red);
    // A name with a comma and quotes, which tests CSV quoting.
    const QString bad = picture(QStringLiteral("糖醋, \"鱼\".png"), Qt::green);
    standIn.failingUploads.insert(fileMd5Hex(bad));
    startRun(picturesDir->path());
    QVERIFY(waitForEnd());

    const QString target = picturesDir->filePath(QStringLiteral("结果.csv"));
    QTest::mouseClick(button("exportButton"), Qt::LeftButton);
    // The export dialog is found by object name and accepted directly, so no timer is needed.
    auto *dialog = page->findChild<QFileDialog *>(QStringLiteral("exportDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    dialog->selectFile(target);
    // accept is invoked as a slot through the meta-object system rather than called directly.
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_VERIFY(QFile::exists(target));

    // By id: 糖 U+7CD6 before 红 U+7EA2.
    const QByteArray expected = "\xEF\xBB\xBF"
                                "编号,文件名,路径,MD5,状态,原因\r\n"
        "1,\"糖醋, \"\"鱼\"\".png\",\"" + bad.toUtf8().replace("\"", "\"\"") + "\"," + fileMd5Hex(bad).toUtf8()
        + ",OSS失败,HTTP 403\r\n"
          "2,红烧肉.png," + good.toUtf8() + "," + fileMd5Hex(good).toUtf8() + ",上传成功,\r\n";
    QCOMPARE(readFile(target), expected);
    QVERIFY(child<QLabel>("statusLabel")->text().startsWith(QStringLiteral("已导出：")));
}

void TestUpload2Widget::nextPageRemembersTheFolderAndTellsOfAnUnfinishedRun()
{
    picture(QStringLiteral("红烧肉.png"), Qt::red);
    standIn.answerAll(StorageStandIn::Upload, ScriptedResponse::hanging());
    startRun(picturesDir->path());
    // The upload hangs, so the run is still busy when the page goes away.
    QTRY_VERIFY_WITH_TIMEOUT(!standIn.uploads.isEmpty(), RUN_MS);
    // The program ends here, as if killed: the run never ends, its queue row
    // stays as it was.
    UploadRun *dying = run;
    // Detached, so destroying the page cannot end the run and its queue row stays unfinished. It
    // is deleted only after the count is read.
    dying->setParent(nullptr);
    page.reset();
    QCOMPARE(countUnfinishedImages(*database), 1);
    delete dying;

    // The next start: the folder is back, and the status line says what is left.
    page = std::make_unique<Upload2Widget>(api.get(), sending, ossApi.get(), database.get());
    QCOMPARE(child<QLineEdit>("folderEdit")->text(), picturesDir->path());
    QVERIFY(button("startButton")->isEnabled());
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("上次上传未完成：1 张图片未结束"));

    // A finished run leaves nothing to tell.
    run = page->findChild<UploadRun *>(QStringLiteral("uploadRun"));
    // Uploads answer normally again, so this run can finish.
    standIn.reset();
    QTest::mouseClick(button("startButton"), Qt::LeftButton);
    QVERIFY(waitForEnd());
    QCOMPARE(countUnfinishedImages(*database), 0);
    // A third page, after a finished run, has no unfinished picture to report.
    page = std::make_unique<Upload2Widget>(api.get(), sending, ossApi.get(), database.get());
    QVERIFY(!child<QLabel>("statusLabel")->text().startsWith(QStringLiteral("上次上传未完成")));
}

void TestUpload2Widget::secondRunOnTheDatabaseIsRefused()
{
    picture(QStringLiteral("红烧肉.png"), Qt::red);
    // Probes hang, so the other run stays running for the whole test.
    standIn.answerAll(StorageStandIn::Probe, ScriptedResponse::hanging());
    // Another upload run on the same database, as another copy of the program would have.
    UploadRun other(api.get(), ossApi.get(), database.get());
    // An empty string from start means that run began.
    QCOMPARE(other.start(picturesDir->path()), QString());

    startRun(picturesDir->path());
    // The page's start is refused at once: no run starts, the status says why, and start stays
    // enabled.
    QVERIFY(!run->isRunning());
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("另一个上传正在进行"));
    QVERIFY(button("startButton")->isEnabled());
    // The refusal also shows message boxes, which are dismissed so none is left open for later
    // tests.
    QTRY_VERIFY(!visibleMessageBoxes().isEmpty());
    for (QMessageBox *box : visibleMessageBoxes())
        box->done(QMessageBox::Ok);
    other.stop();
}

// QTEST_MAIN supplies the application object and runs the private slots. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestUpload2Widget)
#include "tst_upload2widget.moc"
