/*
 * Tests the download page end to end against one scripted local HTTP server: each test types a
 * number and a folder, starts a run, and checks the table, status line, progress bar, buttons and
 * the files written. The server handler sends picture-host requests (which arrive through it as a
 * proxy), the spreadsheet path and number queries to per-test scripted answers, falling back to
 * the made picture bytes, the spreadsheet bytes or a code=1003 refusal. init builds a fresh
 * database, Api, Session, SendPolicy and page for each test and finds the page's widgets by object
 * name; cleanup closes open boxes and tears these down again. Helpers read the recorded requests
 * and the model's cells, and most of them sort their results so that checks do not depend on the
 * order in which transfers arrive.
 */
#include "api/api.h"
#include "api/session.h"
#include "batch/sendpolicy.h"
#include "base/constants.h"
#include "batch/download/downloadrun.h"
#include "batch/runpolicy.h"
#include "gui/downloadwidget.h"
#include "gui/folderfield.h"
#include "net/networksetup.h"
#include "net/ratelimiter.h"
#include "net/transferoutcome.h"
#include "storage/ossapi.h"
#include "store/database.h"

#include "testhttpserver.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using Data = QList<QPair<QString, QString>>;

namespace {

// Requests sent through the proxy carry the whole URL as their target, so a picture request's
// target starts with this prefix and the rest is the percent-encoded key.
const QByteArray PICTURE_PREFIX = "http://img.zamtu.test/";
// Given as the "uri" field in number answers, and matched exactly by the server handler to serve
// sheetResponse.
const QString SPREADSHEET_URI = QStringLiteral("/files/sheet.xls");
const QByteArray SPREADSHEET_BYTES = "spreadsheet\x00\x01\xff bytes";
// Upper bound in milliseconds for each QTRY wait; the rate-limited test waits four times this
// long.
const int SETTLE_MS = 5000;

// The pictures made for the tests, under their keys: a key is the MD5 of its
// picture's bytes.
QHash<QByteArray, QByteArray> &madePictures()
{
    // A function-local static, so it outlives each test and init never clears it; a key made in
    // one test still maps to the same bytes in the next.
    static QHash<QByteArray, QByteArray> pictures;
    return pictures;
}

// The key of a picture of its own for c.
QString md5Of(char c)
{
    // The bytes differ only in c, so each character gives its own key, and the same character
    // always gives the same key and bytes; that is why tests can call md5Of('a') again later to
    // name a key they made before.
    const QByteArray bytes = "JPEG:" + QByteArray(1, c) + QByteArray(1000, 'p');
    const QString key = md5Hex(bytes);
    madePictures().insert(key.toUtf8(), bytes);
    return key;
}

// The picture stored under key; for a key no picture was made for, bytes
// that are not its picture.
QByteArray pictureBytes(const QByteArray &key)
{
    // The fallback is built from the key itself, so an unmade key such as the 32 CJK characters
    // still gets distinct, predictable bytes; the handler serves these same bytes by default, so
    // tests can compare the saved file with this function.
    return madePictures().value(key, "JPEG:" + key + QByteArray(1000, 'p'));
}

// Values are joined raw, with no percent-encoding: {{"uri", "/files/sheet.xls"}} gives
// "code=0000&uri=/files/sheet.xls". The leading code=0000 sets a scripted answer apart from the
// handler's code=1003 default.
QByteArray replyBody(const Data &data)
{
    QByteArray body = "code=0000";
    for (const auto &pair : data)
        body += '&' + pair.first.toUtf8() + '=' + pair.second.toUtf8();
    return body;
}

// Every file and folder below root, relative to it, sorted.
QStringList tree(const QString &root)
{
    QStringList entries;
    // Folders and hidden entries are listed too, so an empty category folder or a leftover hidden
    // file shows up in the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    // Sorted, so comparisons do not depend on the order in which the directory iterator walks.
    entries.sort();
    return entries;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", which cannot equal any expected content,
    // an empty file included.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The notice boxes on screen: visible top-level message boxes.
QList<QMessageBox *> visibleBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Only visible boxes count; a box that has been closed may still be a top-level widget.
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

QStringList boxTexts()
{
    // The texts of every visible box, so a test can prove that exactly one box with one message is
    // up.
    QStringList texts;
    for (const QMessageBox *box : visibleBoxes())
        texts.append(box->text());
    return texts;
}

// The summary with its seconds blanked out: "用时 X 秒".
QString withoutSeconds(QString summary)
{
    // The elapsed time varies from run to run; one decimal digit is matched, so "用时 3.2 秒" becomes
    // "用时 X 秒".
    static const QRegularExpression seconds("用时 \\d+\\.\\d 秒");
    return summary.replace(seconds, "用时 X 秒");
}

} // namespace

// The scripted answers in numbers, pictures and sheetResponse are read by the server handler when
// each request arrives, so a test may change an answer between two runs, as the retry test does.
class TestDownloadWidget : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pageShowsControlsAndTable();
    void numberDataBuildsRowsAndFolders_data();
    void numberDataBuildsRowsAndFolders();
    void rowsSharingOnePathKeepBothPictures();
    void eachRowShowsItsOwnOutcome();
    void startIsRefusedWhileRunning();
    void enterInTheNumberFieldStartsTheDownload();
    void stoppedRunLeavesNewTableAlone();
    void refusedNumberLeavesTableEmpty();
    void hostileNamesNeverLeaveFolder_data();
    void hostileNamesNeverLeaveFolder();
    void spreadsheetUsesFolderFieldAtAnswer();
    void startRefusesEmptyOrMissingFolder_data();
    void startRefusesEmptyOrMissingFolder();
    void answerRefusedWhenFolderGoneMeanwhile_data();
    void answerRefusedWhenFolderGoneMeanwhile();
    void cancelledChooserEmptiesFolderField();

    void progressBarFollowsTheRun();
    void buttonsFollowStartStopEndAndRetry();
    void limitedDownloadShowsItsRateAndTheLimitBesideTheStatus();
    void stopButtonCallsOffTheRun();
    void exportWritesResultsAsCsv();
    void nextPageRemembersNumberAndFolder();
    void explorerGetsFolderWithBackslashes_data();
    void explorerGetsFolderWithBackslashes();

private:
    // delayMs holds the number's answer back, so a test can act on the page while the query is
    // still under way.
    void setNumber(const QString &no, const Data &data, int delayMs = 0);
    void setPicture(const QString &key, const ScriptedResponse &response);
    void start(const QString &no, const QString &folder);
    void click(const char *button);
    QStringList pictureRequests() const;
    int spreadsheetRequests() const;
    int numberRequests() const;
    QStringList statusColumn() const;
    QStringList enabledRunButtons() const;
    QString statusText() const;
    QString cell(int row, int column) const;
    QString folderPath(const QString &category, const QString &name) const;

    // One server for the whole test case; init clears its recorded requests, while the handler set
    // in initTestCase stays.
    TestHttpServer server;
    // Keyed by the number as decoded from the query; numbers without an entry are refused with
    // code 1003.
    QHash<QString, ScriptedResponse> numbers;
    // Keyed by the picture key; keys without an entry are served their pictureBytes with a plain
    // success.
    QHash<QByteArray, ScriptedResponse> pictures;
    // Reset to a plain success in init, because some tests delay or hang it.
    ScriptedResponse sheetResponse;

    // The download folder the tests choose; the database lives in dataDir instead, so tree() of
    // this folder sees only what the page wrote.
    std::unique_ptr<QTemporaryDir> tempDir;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<Api> api;
    Session *session = nullptr;
    SendPolicy *sending = nullptr;
    std::unique_ptr<OSSApi> ossApi;
    std::unique_ptr<DownloadWidget> page;
    // These point into the page that init built and are found again by object name after each
    // init; they are not looked up again when a test builds a new page.
    QLineEdit *numberEdit = nullptr;
    QLineEdit *dirEdit = nullptr;
    QPushButton *startButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *statusLabel = nullptr;
    DownloadRun *run = nullptr;
    QStandardItemModel *model = nullptr;
};

void TestDownloadWidget::initTestCase()
{
    // The picture host is a .test name: reach it through the test server as
    // an HTTP proxy. The site itself is on loopback, which bypasses the proxy.
    qputenv("http_proxy", server.baseUrl().toLatin1());
    // The site's base URL is the test server, so number queries go to the handler directly.
    writeSiteConfig(server.baseUrl());

    // The handler captures this and reads the scripted hashes at request time, never copies of
    // them.
    server.setHandler([this](const RecordedRequest &request) {
        if (request.target.startsWith(PICTURE_PREFIX)) {
            // The key is percent-decoded, so a key of non-ASCII characters matches the same entry
            // that setPicture inserted.
            const QByteArray key = QUrl::fromPercentEncoding(request.target.mid(PICTURE_PREFIX.size())).toUtf8();
            // A picture with no scripted answer is served its own bytes with a success status.
            return pictures.value(key, ScriptedResponse::ok(pictureBytes(key)));
        }
        if (request.target == SPREADSHEET_URI.toUtf8())
            return sheetResponse;
        // The number is the rest of the target after this query; decoding it lets numbers such as
        // "编号 7" or "../N" match their entries.
        const QByteArray numberQuery = "/index.php?m=api&f=download&no=";
        if (request.target.startsWith(numberQuery)) {
            const QString no = QUrl::fromPercentEncoding(request.target.mid(numberQuery.size()));
            // refusedNumberLeavesTableEmpty relies on this default to get Api::notExistsTicket.
            return numbers.value(no, ScriptedResponse::ok("code=1003"));
        }
        // Anything else gets a 404, so an unexpected request fails visibly instead of hanging.
        return ScriptedResponse::withStatus(404);
    });
}

void TestDownloadWidget::init()
{
    // Clears the state an earlier test may have left, before the page is built, since a new page
    // fills its fields from what was remembered (see nextPageRemembersNumberAndFolder).
    forgetUserState();
    server.clear();
    numbers.clear();
    pictures.clear();
    // A test may have delayed or hung the spreadsheet; each test starts with a prompt success.
    sheetResponse = ScriptedResponse::ok(SPREADSHEET_BYTES);
    tempDir = std::make_unique<QTemporaryDir>();
    QVERIFY(tempDir->isValid());
    dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid());
    database = std::make_unique<Database>();
    // The database opens in its own temporary folder, away from the download folder.
    QVERIFY(database->open(dataDir->path()));
    api = std::make_unique<Api>(network);
    session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    api->setGate(session);
    sending = new SendPolicy(session, nullptr, api.get()); // the runs wait while the login has lapsed
    ossApi = std::make_unique<OSSApi>(network);
    // The page is built only after the Api, policy, OSS client and database it is given exist.
    page = std::make_unique<DownloadWidget>(api.get(), sending, ossApi.get(), database.get());
    numberEdit = page->findChild<QLineEdit *>(QStringLiteral("numberEdit"));
    dirEdit = page->findChild<QLineEdit *>(QStringLiteral("dirEdit"));
    startButton = page->findChild<QPushButton *>(QStringLiteral("startButton"));
    progressBar = page->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    statusLabel = page->findChild<QLabel *>(QStringLiteral("statusLabel"));
    run = page->findChild<DownloadRun *>(QStringLiteral("downloadRun"));
    auto *view = page->findChild<QTableView *>(QStringLiteral("tableView"));
    // Each widget is looked up by object name; renaming one in the page fails every test here.
    QVERIFY(numberEdit && dirEdit && startButton && progressBar && statusLabel && run && view);
    // cell() reads items through QStandardItemModel, so the view's model must be one.
    model = qobject_cast<QStandardItemModel *>(view->model());
    QVERIFY(model);
    // Retries follow at once rather than after seconds.
    RunPolicy quick;
    // Three short delays; eachRowShowsItsOwnOutcome expects exactly three retries for each
    // transient failure.
    quick.retryDelaysMs = {10, 20, 40};
    // Set before any test starts a run, so every run uses these delays.
    run->setPolicy(quick);
}

void TestDownloadWidget::cleanup()
{
    // A box left open would keep the next one with its text from showing.
    for (QMessageBox *box : visibleBoxes())
        box->done(QMessageBox::Ok);
    // The page goes first, before the OSS client, Api and database it was given pointers to.
    page.reset();
    ossApi.reset();
    api.reset();
    database.reset();
    dataDir.reset();
    tempDir.reset();
}

void TestDownloadWidget::setNumber(const QString &no, const Data &data, int delayMs)
{
    // The answer is a plain success whose body carries data after code=0000.
    ScriptedResponse response = ScriptedResponse::ok(replyBody(data));
    response.delayMs = delayMs;
    numbers.insert(no, response);
}

void TestDownloadWidget::setPicture(const QString &key, const ScriptedResponse &response)
{
    // Inserting again replaces the earlier script for that key, which the retry test uses between
    // runs.
    pictures.insert(key.toUtf8(), response);
}

void TestDownloadWidget::start(const QString &no, const QString &folder)
{
    // Both fields are set before the click, so start goes through whatever checks the page makes
    // on the number and the folder.
    numberEdit->setText(no);
    dirEdit->setText(folder);
    QTest::mouseClick(startButton, Qt::LeftButton);
}

void TestDownloadWidget::click(const char *button)
{
    // Buttons are found by object name, as enabledRunButtons does, not by their visible text.
    auto *widget = page->findChild<QPushButton *>(QString::fromLatin1(button));
    QVERIFY2(widget, button);
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Every recorded picture request is listed, retries included, so a key fetched three times appears
// three times; sorted so that order of arrival does not matter.
QStringList TestDownloadWidget::pictureRequests() const
{
    QStringList keys;
    for (const RecordedRequest &request : server.requests()) {
        if (request.target.startsWith(PICTURE_PREFIX))
            keys.append(QUrl::fromPercentEncoding(request.target.mid(PICTURE_PREFIX.size())));
    }
    keys.sort();
    return keys;
}

int TestDownloadWidget::spreadsheetRequests() const
{
    // Counts exact matches of the spreadsheet target among all recorded requests.
    return int(std::count_if(server.requests().cbegin(), server.requests().cend(),
                             [](const RecordedRequest &r) { return r.target == SPREADSHEET_URI.toUtf8(); }));
}

int TestDownloadWidget::numberRequests() const
{
    // Counts number queries by prefix, whatever number they carry.
    return int(std::count_if(server.requests().cbegin(), server.requests().cend(), [](const RecordedRequest &r) {
        return r.target.startsWith("/index.php?m=api&f=download&no=");
    }));
}

QStringList TestDownloadWidget::statusColumn() const
{
    QStringList statuses;
    // Column 4 of each row, which holds the row's status.
    for (int r = 0; r < model->rowCount(); ++r)
        statuses.append(cell(r, 4));
    return statuses;
}

// The run's buttons that can be pressed now, by object name.
QStringList TestDownloadWidget::enabledRunButtons() const
{
    QStringList names;
    // Checked in a fixed order, so the result reads start, stop, retry, export, leaving out the
    // disabled ones.
    for (const char *name : {"startButton", "stopButton", "retryButton", "exportButton"}) {
        const auto *button = page->findChild<QPushButton *>(QString::fromLatin1(name));
        if (button && button->isEnabled())
            names.append(QString::fromLatin1(name));
    }
    return names;
}

QString TestDownloadWidget::statusText() const
{
    // The label's text with the elapsed seconds blanked, so it can be compared as a fixed string.
    return withoutSeconds(statusLabel->text());
}

QString TestDownloadWidget::cell(int row, int column) const
{
    const QStandardItem *item = model->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

QString TestDownloadWidget::folderPath(const QString &category, const QString &name) const
{
    // Built with the native separator, as the table shows paths: tempDir/c/n.jpg, with backslashes
    // on Windows.
    const QString sep = QDir::separator();
    return tempDir->path() + sep + category + sep + name + QStringLiteral(".jpg");
}

void TestDownloadWidget::pageShowsControlsAndTable()
{
    // findChildren returns the widgets in the order they were made, so these lists also check the
    // layout's order; making the widgets in another order changes them.
    QStringList labels;
    for (const QLabel *label : page->findChildren<QLabel *>())
        labels.append(label->text());
    // The last two labels start empty: the status line and the speed beside it.
    QCOMPARE(labels, (QStringList{QStringLiteral("下载编号："), QStringLiteral("下载目录："), QString(), QString()}));
    const QList<QLabel *> labelWidgets = page->findChildren<QLabel *>();
    QCOMPARE(labelWidgets.at(0)->buddy(), numberEdit);
    QCOMPARE(labelWidgets.at(1)->buddy(), dirEdit);
    QCOMPARE(labelWidgets.at(2), statusLabel);
    // The speed beside the status shows only while bytes move.
    QCOMPARE(labelWidgets.at(3)->objectName(), QStringLiteral("speedLabel"));
    QVERIFY(labelWidgets.at(3)->isHidden());

    QCOMPARE(numberEdit->minimumWidth(), 120);
    QCOMPARE(numberEdit->maximumWidth(), 120);
    QCOMPARE(dirEdit->maximumWidth(), 150);
    QVERIFY(numberEdit->text().isEmpty() && dirEdit->text().isEmpty());

    QStringList buttons;
    for (const QPushButton *button : page->findChildren<QPushButton *>())
        buttons.append(button->text());
    QCOMPARE(buttons, (QStringList{QStringLiteral("浏览..."), QStringLiteral("打开存储目录"),
                                   QStringLiteral("开始下载"), QStringLiteral("停止"), QStringLiteral("重试失败"),
                                   QStringLiteral("导出结果")}));
    QStringList names;
    for (const QPushButton *button : page->findChildren<QPushButton *>())
        names.append(button->objectName());
    QCOMPARE(names, (QStringList{"browseButton", "openButton", "startButton", "stopButton", "retryButton",
                                 "exportButton"}));
    QCOMPARE(enabledRunButtons(), QStringList{"startButton"});
    QCOMPARE(progressBar->value(), 0);
    QVERIFY(progressBar->maximum() > 0);

    auto *view = page->findChild<QTableView *>();
    QCOMPARE(model->columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers.append(model->headerData(c, Qt::Horizontal).toString());
    QCOMPARE(headers, (QStringList{QStringLiteral("分类"), QStringLiteral("菜名"), QStringLiteral("存储路径"),
                                   QStringLiteral("MD5"), QStringLiteral("状态"), QStringLiteral("原因")}));
    // Column 3 is squeezed to zero width but not hidden; the MD5 stays in the model, where
    // findItems and the export read it.
    QCOMPARE(view->columnWidth(2), 400);
    QCOMPARE(view->columnWidth(3), 0);
    QVERIFY(!view->isColumnHidden(3));
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestDownloadWidget::numberDataBuildsRowsAndFolders_data()
{
    QTest::addColumn<Data>("data");
    // Each row of the table is given as category|name|md5|status joined with "|".
    QTest::addColumn<QStringList>("rows");     // category|name|md5|final status
    QTest::addColumn<QStringList>("fetched");  // picture keys requested
    QTest::addColumn<QStringList>("entries");  // what the folder holds at the end

    const QString a = md5Of('a');
    const QString b = md5Of('b');
    const QString uri = SPREADSHEET_URI;

    // Without category0 no row is built at all, though the spreadsheet is still fetched.
    QTest::newRow("category 0 missing")
        << Data{{"uri", uri}, {"name0", "x"}, {"md50", a}, {"category1", "c"}, {"name1", "y"}, {"md51", b}}
        << QStringList() << QStringList() << QStringList{"N1.xls"};
    QTest::newRow("category 0 empty")
        << Data{{"uri", uri}, {"category0", ""}, {"name0", "x"}, {"md50", a}}
        << QStringList() << QStringList() << QStringList{"N1.xls"};
    // Rows end at the first empty category; the row after it is ignored even though it is
    // complete.
    QTest::newRow("stops at first empty category")
        << Data{{"uri", uri}, {"category0", "热菜"}, {"name0", "红烧肉"}, {"md50", a},
                {"category1", "凉菜"}, {"name1", "拍黄瓜"}, {"md51", b},
                {"category2", ""}, {"name2", "z"}, {"md52", md5Of('c')},
                {"category3", "汤"}, {"name3", "w"}, {"md53", md5Of('d')}}
        << QStringList{"热菜|红烧肉|" + a + "|下载成功", "凉菜|拍黄瓜|" + b + "|下载成功"}
        << QStringList{a, b}
        << QStringList{"N1.xls", "凉菜", "凉菜/拍黄瓜.jpg", "热菜", "热菜/红烧肉.jpg"};
    // The upper-case markers keep their own statuses and are never fetched; lower-case "mian" is
    // not a marker and, being short, stays 准备下载. A folder is made for each row's category even
    // when nothing is saved in it.
    QTest::newRow("markers keep status, folders made, nothing fetched")
        << Data{{"category0", "主食"}, {"name0", "米饭"}, {"md50", "MIAN"},
                {"category1", "点心"}, {"name1", "包子"}, {"md51", "NO_IMAGE"},
                {"category2", "汤"}, {"name2", "鱼汤"}, {"md52", a},
                {"category3", "点心"}, {"name3", "mian"}, {"md53", "mian"}}
        << QStringList{"主食|米饭|MIAN|免图", "点心|包子|NO_IMAGE|暂不配图", "汤|鱼汤|" + a + "|下载成功",
                       "点心|mian|mian|准备下载"}
        << QStringList{a}
        << QStringList{"主食", "汤", "汤/鱼汤.jpg", "点心"};
    // Only a key of exactly 32 characters is fetched, whatever those characters are: 31 and 33
    // characters and the empty key stay 准备下载, while 32 CJK characters are fetched.
    QTest::newRow("md5 not 32 long is never fetched")
        << Data{{"category0", "c"}, {"name0", "short"}, {"md50", a.left(31)},
                {"category1", "c"}, {"name1", "long"}, {"md51", a + "0"},
                {"category2", "c"}, {"name2", "empty"}, {"md52", ""},
                {"category3", "c"}, {"name3", "odd key"}, {"md53", QString(32, QChar(0x4e2d))}}
        << QStringList{"c|short|" + a.left(31) + "|准备下载", "c|long|" + a + "0|准备下载",
                       "c|empty||准备下载", "c|odd key|" + QString(32, QChar(0x4e2d)) + "|下载成功"}
        << QStringList{QString(32, QChar(0x4e2d))}
        << QStringList{"c", "c/odd key.jpg"};
    // With no uri field, no spreadsheet is asked for and none is written.
    QTest::newRow("uri absent: no spreadsheet")
        << Data{{"category0", "c"}, {"name0", "n"}, {"md50", a}}
        << QStringList{"c|n|" + a + "|下载成功"} << QStringList{a} << QStringList{"c", "c/n.jpg"};
}

void TestDownloadWidget::numberDataBuildsRowsAndFolders()
{
    QFETCH(Data, data);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, fetched);
    QFETCH(QStringList, entries);

    setNumber("N1", data);
    start("N1", tempDir->path());

    // Everything the answer starts is under way once the rows are in; wait for
    // the pictures and the spreadsheet it asked for.
    const bool wantsSheet = entries.contains("N1.xls");
    // The run has ended once all rows are in and isRunning is false; the spreadsheet is waited for
    // on its own, and requestCount proves the number was asked for at all.
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() == rows.size() && !run->isRunning()
                                 && (!wantsSheet || QFile::exists(tempDir->filePath("N1.xls")))
                                 && server.requestCount() >= 1,
                             SETTLE_MS);
    QTest::qWait(50); // a stray request would show up here

    QStringList shown;
    for (int r = 0; r < model->rowCount(); ++r)
        shown.append(QStringList{cell(r, 0), cell(r, 1), cell(r, 3), cell(r, 4)}.join('|'));
    QCOMPARE(shown, rows);
    // Every row shows its path, also rows whose picture was never fetched.
    for (int r = 0; r < model->rowCount(); ++r)
        QCOMPARE(cell(r, 2), folderPath(cell(r, 0), cell(r, 1)));

    QStringList keys = fetched;
    keys.sort();
    QCOMPARE(pictureRequests(), keys);
    QCOMPARE(spreadsheetRequests(), wantsSheet ? 1 : 0);
    entries.sort();
    QCOMPARE(tree(tempDir->path()), entries);
    if (wantsSheet)
        QCOMPARE(readAll(tempDir->filePath("N1.xls")), SPREADSHEET_BYTES);
    for (const QString &key : fetched) {
        // Each fetched key is found in the MD5 column to learn which row, and so which file, holds
        // its picture.
        const int row = int(model->findItems(key, Qt::MatchExactly, 3).constFirst()->row());
        QCOMPARE(readAll(cell(row, 2)), pictureBytes(key.toUtf8()));
    }

    // The picture requests went to the picture host through the proxy.
    for (const RecordedRequest &request : server.requests()) {
        // Each picture request carries the site's address as its Referer.
        if (request.target.startsWith(PICTURE_PREFIX))
            QCOMPARE(request.header("Referer"), SITE_URL.toUtf8());
    }
}

void TestDownloadWidget::rowsSharingOnePathKeepBothPictures()
{
    const QString first = md5Of('1');
    const QString second = md5Of('2');
    // Both rows name the same category and dish, so both want the same file.
    setNumber("N2", {{"category0", "c"}, {"name0", "same"}, {"md50", first},
                     {"category1", "c"}, {"name1", "same"}, {"md51", second}});
    // The first row's picture is sent first but finishes last.
    ScriptedResponse slow = ScriptedResponse::ok(pictureBytes(first.toUtf8()));
    // Held back 300 ms, so the second row's download finishes first and takes the plain name
    // unless the page reserves it for the first row.
    slow.delayMs = 300;
    setPicture(first, slow);

    // itemFinished carries the row index as its first argument.
    QSignalSpy spy(run, &DownloadRun::itemFinished);
    start("N2", tempDir->path());
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, SETTLE_MS);

    // The second row's download (the run's second request) finished first.
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(spy.at(1).at(0).toInt(), 0);
    // The second picture is saved beside the first, and the table shows where.
    QCOMPARE(cell(0, 2), QDir::toNativeSeparators(tempDir->filePath("c/same.jpg")));
    QCOMPARE(cell(1, 2), QDir::toNativeSeparators(tempDir->filePath("c/same (2).jpg")));
    QCOMPARE(cell(0, 4), QStringLiteral("下载成功"));
    QCOMPARE(cell(1, 4), QStringLiteral("下载成功"));
    QCOMPARE(readAll(cell(0, 2)), pictureBytes(first.toUtf8()));
    QCOMPARE(readAll(cell(1, 2)), pictureBytes(second.toUtf8()));
}

void TestDownloadWidget::eachRowShowsItsOwnOutcome()
{
    // Answers come in the reverse order of the rows. Bodies larger than the
    // client's read buffer must still flow through, refused ones included.
    QByteArray bigPicture(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bigPicture.size(); ++i)
        bigPicture[i] = char(i % 251);
    // The key is the hash of these exact bytes; md5Of is not used because its pictures are about a
    // kilobyte.
    const QString ok = md5Hex(bigPicture);
    const QString missing = md5Of('b');
    const QString dropped = md5Of('c');
    const QString unwritable = md5Of('d');
    const QString truncated = md5Of('e');
    setNumber("N3", {{"category0", "c"}, {"name0", "ok"}, {"md50", ok},
                     {"category1", "c"}, {"name1", "missing"}, {"md51", missing},
                     {"category2", "c"}, {"name2", "dropped"}, {"md52", dropped},
                     {"category3", "c"}, {"name3", "unwritable"}, {"md53", unwritable},
                     {"category4", "c"}, {"name4", "truncated"}, {"md54", truncated}});

    ScriptedResponse okResponse = ScriptedResponse::ok(bigPicture);
    okResponse.delayMs = 400;
    // A 404 with a 1 MB body, so the refusal has to be read through as well.
    ScriptedResponse missingResponse = ScriptedResponse::withStatus(404, QByteArray(1024 * 1024, 'e'));
    missingResponse.delayMs = 300;
    // A dropped connection and a truncated body are tried again, and fail every time.
    ScriptedResponse droppedResponse = ScriptedResponse::dropped();
    droppedResponse.delayMs = 50;
    ScriptedResponse unwritableResponse = ScriptedResponse::ok(pictureBytes(unwritable.toUtf8()));
    unwritableResponse.delayMs = 100;
    ScriptedResponse truncatedResponse = ScriptedResponse::ok(pictureBytes(truncated.toUtf8()));
    // The body is cut short, which the page reports as a closed connection.
    truncatedResponse.truncate = true;
    setPicture(ok, okResponse);
    setPicture(missing, missingResponse);
    setPicture(dropped, droppedResponse);
    setPicture(unwritable, unwritableResponse);
    setPicture(truncated, truncatedResponse);

    // A folder where the picture file should go: the transfer succeeds, the
    // file cannot be written.
    QVERIFY(QDir().mkpath(tempDir->filePath("c/unwritable.jpg")));

    // What the status line shows as each retry is announced.
    QStringList shown;
    // The connection ends with scope, before the list it writes to.
    QObject scope;
    // logLine is announced once per retry; the status text at that moment is recorded.
    connect(run, &DownloadRun::logLine, &scope,
            [&shown, this] { shown.append(statusLabel->text()); }); // clazy:exclude=lambda-in-connect
    start("N3", tempDir->path());
    // The run is over once the summary appears.
    QTRY_VERIFY_WITH_TIMEOUT(statusLabel->text().startsWith("下载完毕"), SETTLE_MS);

    // Each row's picture is asked for; the two transient failures are tried
    // three times more (the retries are told, below). The network layer
    // itself may send a dropped request once more, and a retry it sends over
    // a connection the host is closing after a cut body fails without
    // reaching the host.
    const QStringList requested = pictureRequests();
    // Successes and final failures are asked for exactly once: a 404 and a failed write are not
    // retried.
    for (const QString &key : {ok, missing, unwritable})
        QCOMPARE(requested.count(key), 1);
    QVERIFY2(requested.count(truncated) >= 1 && requested.count(truncated) <= 4,
             qPrintable(QString::number(requested.count(truncated))));
    // At least once and three retries; the network layer may add one more of its own.
    QVERIFY(requested.count(dropped) >= 4);

    QCOMPARE(cell(0, 4), QStringLiteral("下载成功"));
    QCOMPARE(cell(1, 4), QStringLiteral("下载失败"));
    QCOMPARE(cell(2, 4), QStringLiteral("下载失败"));
    QCOMPARE(cell(3, 4), QStringLiteral("下载失败"));
    QCOMPARE(cell(4, 4), QStringLiteral("下载失败"));
    // Each reason stands in the table itself, and over the status.
    QStringList reasons;
    for (int r = 0; r < model->rowCount(); ++r) {
        reasons.append(cell(r, 5));
        QCOMPARE(model->item(r, 4)->toolTip(), cell(r, 5));
    }
    // The successful row has an empty reason; the others name HTTP 404, the closed connection
    // twice, and the failed write.
    QCOMPARE(reasons, (QStringList{"", "HTTP 404", "连接被关闭", "写入失败", "连接被关闭"}));
    QCOMPARE(statusText(), "下载完毕：成功 1，失败 4，无需下载 0，用时 X 秒");
    // Six announcements: three retries for each of the two transient rows.
    QVERIFY2(shown.size() == 6, qPrintable(shown.join(QLatin1Char('\n'))));
    for (int n = 1; n <= 3; ++n) {
        QVERIFY(shown.contains(QStringLiteral("第%1次重试：c/dropped（连接被关闭）").arg(n)));
        QVERIFY(shown.contains(QStringLiteral("第%1次重试：c/truncated（连接被关闭）").arg(n)));
    }
    QVERIFY(readAll(cell(0, 2)) == bigPicture);
    // Only the saved picture and the folder that blocked the write are left; the failed rows leave
    // no file behind.
    QCOMPARE(tree(tempDir->filePath("c")), (QStringList{"ok.jpg", "unwritable.jpg"}));
    QVERIFY(QFileInfo(cell(3, 2)).isDir());
}

void TestDownloadWidget::enterInTheNumberFieldStartsTheDownload()
{
    const QString key = md5Of('k');
    // Just one row, so itemFinished fires once per run.
    setNumber("K1", {{"category0", "c"}, {"name0", "keyed"}, {"md50", key}});
    // The folder is set first; Enter in the number field must then behave as the start button.
    dirEdit->setText(tempDir->path());
    numberEdit->setText("K1");
    QSignalSpy spy(run, &DownloadRun::itemFinished);
    QTest::keyClick(numberEdit, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, SETTLE_MS);
    QCOMPARE(cell(0, 4), QStringLiteral("下载成功"));
    QCOMPARE(readAll(cell(0, 2)), pictureBytes(key.toUtf8()));
    // Enter again while the page shows a finished run starts it afresh, not twice at once.
    QTest::keyClick(numberEdit, Qt::Key_Return);
    QTest::keyClick(numberEdit, Qt::Key_Return);
    // Two finishes in all, one per run: the double Enter gave one run, not two.
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, SETTLE_MS);
    // One picture request in all: the second run finishes its row without asking the host again.
    QCOMPARE(pictureRequests().count(key), 1);
}

void TestDownloadWidget::startIsRefusedWhileRunning()
{
    // The slow number also asks for a spreadsheet, which must never be fetched, since this run is
    // stopped before its answer.
    setNumber("SLOW", {{"uri", SPREADSHEET_URI}, {"category0", "slow"}, {"name0", "x"}, {"md50", md5Of('s')}},
              300);
    setNumber("FAST", {{"category0", "fast"}, {"name0", "y"}, {"md50", md5Of('f')}}, 200);

    start("SLOW", tempDir->path());
    // The button turns off as soon as the click starts the run.
    QVERIFY(!startButton->isEnabled());
    // A second start does not overtake the first: the button is off, and the
    // page turns the call down as well.
    start("FAST", tempDir->path());
    // Called directly, past the disabled button, so the page's own check is tested too.
    page->startDownload();
    // Only SLOW was asked for; the wait and second check catch a late second query.
    QTRY_COMPARE_WITH_TIMEOUT(numberRequests(), 1, SETTLE_MS);
    QTest::qWait(50);
    QCOMPARE(numberRequests(), 1);
    QCOMPARE(server.requests().first().target, QByteArray("/index.php?m=api&f=download&no=SLOW"));

    // The member stops the first run, then starts the other number.
    click("stopButton");
    // Stopped before any answer, so every count is zero.
    QCOMPARE(statusText(), "下载已停止：成功 0，失败 0，无需下载 0，已停止 0，用时 X 秒");
    start("FAST", tempDir->path());
    // The new start clears the table at once, before FAST's answer comes in.
    QCOMPARE(model->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(cell(0, 4), QStringLiteral("下载成功"), SETTLE_MS);
    // By now SLOW's answer was due; if it had still been delivered, it would add rows or requests.
    QTest::qWait(400); // past the time the first number's answer was due

    // The stopped query was called off: its answer, had it come, is nobody's.
    QCOMPARE(numberRequests(), 2);

    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(cell(0, 0), QStringLiteral("fast"));
    QCOMPARE(pictureRequests(), QStringList{md5Of('f')});
    // SLOW's spreadsheet was never requested, because its answer was never acted on.
    QCOMPARE(spreadsheetRequests(), 0);
    QCOMPARE(tree(tempDir->path()), (QStringList{"fast", "fast/y.jpg"}));
    QCOMPARE(statusText(), "下载完毕：成功 1，失败 0，无需下载 0，用时 X 秒");
}

void TestDownloadWidget::stoppedRunLeavesNewTableAlone()
{
    // The first run's three pictures are on the wire when it is stopped; the
    // second run's table stands on the same row numbers 0 and 1.
    Data first;
    for (int i = 0; i < 3; ++i) {
        const QString key = md5Of(char('a' + i));
        // Each dish is named by its key, under category "old".
        first += {{QStringLiteral("category%1").arg(i), "old"}, {QStringLiteral("name%1").arg(i), key},
                  {QStringLiteral("md5%1").arg(i), key}};
        // These pictures never answer, so all three stay in flight until the stop.
        setPicture(key, ScriptedResponse::hanging());
    }
    setNumber("OLD", first);
    const QString fresh = md5Of('f');
    // The new number's first row has a short key and is never fetched; only row 1 downloads.
    setNumber("NEW", {{"category0", "new"}, {"name0", "not fetched"}, {"md50", "short"},
                      {"category1", "new"}, {"name1", "fetched"}, {"md51", fresh}});
    ScriptedResponse slowFresh = ScriptedResponse::ok(pictureBytes(fresh.toUtf8()));
    // Held back, so the new run is still going while any late finish from the old run could land
    // on rows 0 and 1.
    slowFresh.delayMs = 300;
    setPicture(fresh, slowFresh);

    start("OLD", tempDir->path());
    QTRY_COMPARE_WITH_TIMEOUT(pictureRequests().size(), 3, SETTLE_MS);
    click("stopButton");
    // All three rows turn 已停止 at the click, without waiting for their transfers.
    QCOMPARE(statusColumn(), QStringList(3, "已停止"));
    // Called off at once: their connections close.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight("img.zamtu.test"), 0, SETTLE_MS);

    start("NEW", tempDir->path());
    QTRY_COMPARE_WITH_TIMEOUT(pictureRequests().size(), 4, SETTLE_MS);
    // The new rows start fresh, showing nothing from the old run.
    QCOMPARE(statusColumn(), (QStringList{"准备下载", "准备下载"}));
    QTRY_VERIFY_WITH_TIMEOUT(statusLabel->text().startsWith("下载完毕"), SETTLE_MS);

    QCOMPARE(statusColumn(), (QStringList{"准备下载", "下载成功"}));
    // The row never fetched counts as 无需下载.
    QCOMPARE(statusText(), "下载完毕：成功 1，失败 0，无需下载 1，用时 X 秒");
    QCOMPARE(readAll(cell(1, 2)), pictureBytes(fresh.toUtf8()));
    QCOMPARE(pictureRequests().size(), 4);
    // The old run's category folder stays, though none of its pictures was saved.
    QCOMPARE(tree(tempDir->path()), (QStringList{"new", "new/fetched.jpg", "old"}));
}

void TestDownloadWidget::refusedNumberLeavesTableEmpty()
{
    setNumber("GOOD", {{"category0", "c"}, {"name0", "n"}, {"md50", md5Of('a')}});
    start("GOOD", tempDir->path());
    QTRY_COMPARE_WITH_TIMEOUT(cell(0, 4), QStringLiteral("下载成功"), SETTLE_MS);

    // Numbers without a scripted answer are refused with code 1003.
    QSignalSpy refused(api.get(), &Api::notExistsTicket);
    start("UNKNOWN", tempDir->path());
    // The table is emptied when the start is made, before the refusal arrives.
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(refused.wait(SETTLE_MS));
    QTest::qWait(50);
    QCOMPARE(model->rowCount(), 0);
    // Only the first number's picture was fetched; the refused number started nothing.
    QCOMPARE(pictureRequests(), QStringList{md5Of('a')});
}

void TestDownloadWidget::hostileNamesNeverLeaveFolder_data()
{
    QTest::addColumn<QString>("no");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("name");
    // Where the picture and the spreadsheet are saved under the folder; none:
    // the row fails, or there is no spreadsheet. <outside> stands for the
    // folder beside the chosen one, its separators made full-width.
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("sheet");

    // A slash inside a name becomes the full-width ／, so "../x" stays one file name inside the
    // category.
    QTest::newRow("name ../x") << "N" << "c" << "../x" << "c/..／x.jpg" << "N.xls";
    QTest::newRow("name ../../x") << "N" << "c" << "../../x" << "c/..／..／x.jpg" << "N.xls";
    // A name or category that is exactly "." or ".." cannot be made safe; its row fails and
    // nothing is saved.
    QTest::newRow("name ..") << "N" << "c" << ".." << "" << "N.xls";
    QTest::newRow("category ..") << "N" << ".." << "x" << "" << "N.xls";
    QTest::newRow("category .") << "N" << "." << "x" << "" << "N.xls";
    QTest::newRow("category a/b") << "N" << "a/b" << "x" << "a／b/x.jpg" << "N.xls";
    QTest::newRow("name a/b") << "N" << "c" << "a/b" << "c/a／b.jpg" << "N.xls";
    // Backslashes become full-width as well, so this category is a single folder name.
    QTest::newRow("category a\\b") << "N" << "a\\..\\..\\b" << "x" << "a＼..＼..＼b/x.jpg" << "N.xls";
    // An absolute path loses its separators and becomes one name under the chosen folder.
    QTest::newRow("category absolute") << "N" << "<outside>" << "x" << "<outside>/x.jpg" << "N.xls";
    QTest::newRow("name absolute") << "N" << "c" << "<outside>/x" << "c/<outside>／x.jpg" << "N.xls";
    // The colon becomes full-width, so "C:" is not taken as a drive.
    QTest::newRow("category drive") << "N" << "C:" << "x" << "C：/x.jpg" << "N.xls";
    // The number names the spreadsheet, and its slash is made full-width as well.
    QTest::newRow("number ../N") << "../N" << "c" << "x" << "c/x.jpg" << "..／N.xls";
    // A number of ".." gives no safe file name, so the spreadsheet is not fetched at all.
    QTest::newRow("number ..") << ".." << "c" << "x" << "c/x.jpg" << "";
}

void TestDownloadWidget::hostileNamesNeverLeaveFolder()
{
    QFETCH(QString, no);
    QFETCH(QString, category);
    QFETCH(QString, name);
    QFETCH(QString, picture);
    QFETCH(QString, sheet);

    // The chosen folder sits two levels down, so that ".." and "../.." land
    // inside the temporary folder where they can be seen.
    const QString folder = tempDir->filePath("one/folder");
    const QString outside = tempDir->filePath("outside");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(outside));
    // The placeholder becomes a real absolute path; in the expected picture its slashes turn
    // full-width, as the page would save it.
    category.replace("<outside>", outside);
    name.replace("<outside>", outside);
    picture.replace("<outside>", QString(outside).replace(QLatin1Char('/'), QStringLiteral("／")));

    const QString hostile = md5Of('h');
    const QString plain = md5Of('p');
    // Row 2 repeats the hostile names with the MIAN marker: it is shown as 免图 and nothing is
    // fetched for it.
    const Data data{{"uri", SPREADSHEET_URI},
                    {"category0", category}, {"name0", name}, {"md50", hostile},
                    {"category1", "家常菜"}, {"name1", "麻婆豆腐"}, {"md51", plain},
                    {"category2", category}, {"name2", name}, {"md52", "MIAN"}};
    setNumber(no, data);

    const bool withSheet = !sheet.isEmpty();
    start(no, folder);
    // The run's end and the spreadsheet are awaited separately, since the spreadsheet can finish
    // after the run.
    QTRY_VERIFY_WITH_TIMEOUT(!run->isRunning() && (!withSheet || spreadsheetRequests() == 1), SETTLE_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!withSheet || QFile::exists(folder + "/" + sheet), SETTLE_MS);
    QTest::qWait(50);

    // Everything written is in the folder.
    QStringList expected{"one", "one/folder", "one/folder/家常菜", "one/folder/家常菜/麻婆豆腐.jpg", "outside"};
    if (withSheet)
        expected += "one/folder/" + sheet;
    else
        QCOMPARE(spreadsheetRequests(), 0);
    QStringList requested = pictureRequests();
    requested.sort();
    // An unsafe name fails with an empty path and the reason 名称不安全, and its picture is never asked
    // for.
    if (picture.isEmpty()) {
        QCOMPARE(requested, QStringList{plain});
        QCOMPARE(cell(0, 2), QString());
        QCOMPARE(cell(0, 4), QStringLiteral("下载失败"));
        QCOMPARE(cell(0, 5), QStringLiteral("名称不安全"));
    } else {
        // The saved picture and its category folder, both inside the chosen folder.
        expected += {"one/folder/" + picture.section('/', 0, 0), "one/folder/" + picture};
        // Two transfers at once reach the server in either order.
        QStringList both{hostile, plain};
        both.sort();
        QCOMPARE(requested, both);
        QCOMPARE(cell(0, 4), QStringLiteral("下载成功"));
        QCOMPARE(QDir::fromNativeSeparators(cell(0, 2)), folder + "/" + picture);
    }
    QCOMPARE(cell(2, 4), QStringLiteral("免图"));
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(tree(tempDir->path()), expected);
    // The table shows the names given, and where each picture went.
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(cell(0, 0), category);
    QCOMPARE(cell(0, 1), name);
    QCOMPARE(cell(1, 4), QStringLiteral("下载成功"));
    QCOMPARE(readAll(cell(1, 2)), pictureBytes(plain.toUtf8()));
}

void TestDownloadWidget::spreadsheetUsesFolderFieldAtAnswer()
{
    // Two folders: the one typed at start, and the one the field holds when the number's answer
    // arrives.
    const QString typed = tempDir->filePath("typed");
    const QString edited = tempDir->filePath("edited folder");
    QVERIFY(QDir().mkpath(typed));
    QVERIFY(QDir().mkpath(edited));
    setNumber("编号 7", {{"uri", SPREADSHEET_URI}, {"category0", "c"}, {"name0", "n"}, {"md50", md5Of('a')}},
              200);

    start("编号 7", typed);
    // Changed while the 200 ms answer is still on its way.
    dirEdit->setText(edited);
    QTRY_COMPARE_WITH_TIMEOUT(cell(0, 4), QStringLiteral("下载成功"), SETTLE_MS);
    const QString sheet = edited + QDir::separator() + QStringLiteral("编号 7.xls");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sheet), SETTLE_MS);

    QCOMPARE(readAll(sheet), SPREADSHEET_BYTES);
    // The pictures also go to the folder the field held at the answer, not the one typed at start.
    QCOMPARE(cell(0, 2), edited + QDir::separator() + "c" + QDir::separator() + "n.jpg");
    QCOMPARE(tree(typed), QStringList());
    QCOMPARE(tree(edited), (QStringList{"c", "c/n.jpg", "编号 7.xls"}));
    const auto requests = server.requests();
    const auto sheetRequest = std::find_if(requests.cbegin(), requests.cend(), [](const RecordedRequest &r) {
        return r.target == SPREADSHEET_URI.toUtf8();
    });
    QVERIFY(sheetRequest != requests.cend());
    // The spreadsheet request carries no Api-Token header.
    QVERIFY(!sheetRequest->hasHeader("Api-Token"));
}

void TestDownloadWidget::startRefusesEmptyOrMissingFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QString() << QStringLiteral("请先选择下载目录");
    QTest::newRow("missing") << QStringLiteral("<temp>/does/not/exist") << QStringLiteral("下载目录不存在，请重新选择");
    // A path to an ordinary file is refused like a missing folder.
    QTest::newRow("a file") << QStringLiteral("<temp>/file") << QStringLiteral("下载目录不存在，请重新选择");
}

void TestDownloadWidget::startRefusesEmptyOrMissingFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, message);
    folder.replace("<temp>", tempDir->path());
    // Made in every data row, so tree() always lists "file" even though the page writes nothing.
    QFile file(tempDir->filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    setNumber("N", {{"uri", SPREADSHEET_URI}, {"category0", "c"}, {"name0", "n"}, {"md50", md5Of('a')}});
    start("N", folder);

    // The box is up and the call has returned: no nested event loop.
    const QList<QMessageBox *> boxes = visibleBoxes();
    QCOMPARE(boxes.size(), 1);
    QMessageBox *box = boxes.first();
    QCOMPARE(box->text(), message);
    QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
    // One OK button, titled 提示, not modal: the start call returns while the box is still up.
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    QCOMPARE(box->windowModality(), Qt::NonModal);
    // No run started, so only the start button can be pressed.
    QCOMPARE(enabledRunButtons(), QStringList{"startButton"});

    // The same refusal again opens no second box (called directly: a click
    // would prove nothing should the box block input to the page).
    page->startDownload();
    QCOMPARE(boxTexts(), QStringList{message});
    QTest::qWait(100);
    // The refusal happens before any query is sent.
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(tree(tempDir->path()), QStringList{"file"});
    QCOMPARE(model->rowCount(), 0);

    // Once closed, the next refusal shows again.
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QTRY_VERIFY(visibleBoxes().isEmpty());
    QTest::mouseClick(startButton, Qt::LeftButton);
    QCOMPARE(boxTexts(), QStringList{message});
}

void TestDownloadWidget::answerRefusedWhenFolderGoneMeanwhile_data()
{
    // true empties the field; false deletes the folder.
    QTest::addColumn<bool>("cleared"); // the field emptied, or the folder removed
    QTest::addColumn<QString>("message");

    QTest::newRow("field cleared") << true << QStringLiteral("请先选择下载目录");
    QTest::newRow("folder removed") << false << QStringLiteral("下载目录不存在，请重新选择");
}

void TestDownloadWidget::answerRefusedWhenFolderGoneMeanwhile()
{
    QFETCH(bool, cleared);
    QFETCH(QString, message);

    const QString folder = tempDir->filePath("chosen");
    QVERIFY(QDir().mkpath(folder));
    // Held back 200 ms, so the folder can change before the answer is used.
    setNumber("N", {{"uri", SPREADSHEET_URI}, {"category0", "c"}, {"name0", "n"}, {"md50", md5Of('a')}}, 200);
    start("N", folder);
    // Done while the query is under way; the check happens when the answer comes in.
    if (cleared)
        dirEdit->clear();
    else
        QVERIFY(QDir(folder).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(!run->isRunning(), SETTLE_MS);
    QTRY_COMPARE_WITH_TIMEOUT(boxTexts(), QStringList{message}, SETTLE_MS);
    QCOMPARE(visibleBoxes().constFirst()->windowTitle(), QStringLiteral("提示"));
    QTest::qWait(100);

    QCOMPARE(model->rowCount(), 0);
    // Only the number query was sent; no picture and no spreadsheet followed.
    QCOMPARE(server.requestCount(), 1);
    // When the folder was removed, nothing was made again in its place.
    QCOMPARE(tree(tempDir->path()), cleared ? QStringList{"chosen"} : QStringList());
    // The refusal also stands in the status line.
    QCOMPARE(statusLabel->text(), message);
    QCOMPARE(enabledRunButtons(), QStringList{"startButton"});
}

void TestDownloadWidget::cancelledChooserEmptiesFolderField()
{
    dirEdit->setText(tempDir->path());
    bool sawChooser = false;
    // The chooser's dialog is modal and click() does not return until it closes, so a timer looks
    // for it and rejects it from inside that loop.
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&sawChooser] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            sawChooser = true;
            dialog->reject();
        }
    });
    closer.start(10);
    page->findChild<QPushButton *>(QStringLiteral("browseButton"))->click();
    QVERIFY(sawChooser);
    // Cancelling empties the field rather than keeping the earlier folder.
    QCOMPARE(dirEdit->text(), QString());
}

void TestDownloadWidget::progressBarFollowsTheRun()
{
    // The number's answer is slow; the pictures finish one after another and
    // the spreadsheet comes last of all.
    const QString a = md5Of('a');
    const QString b = md5Of('b');
    const QString c = md5Of('c');
    setNumber("P", {{"uri", SPREADSHEET_URI}, {"category0", "c"}, {"name0", "a"}, {"md50", a},
                    {"category1", "c"}, {"name1", "b"}, {"md51", b},
                    {"category2", "c"}, {"name2", "c"}, {"md52", c}},
              400);
    ScriptedResponse second = ScriptedResponse::ok(pictureBytes(b.toUtf8()));
    second.delayMs = 300;
    ScriptedResponse third = ScriptedResponse::ok(pictureBytes(c.toUtf8()));
    third.delayMs = 600;
    setPicture(b, second);
    setPicture(c, third);
    // The spreadsheet arrives after the third picture at 600 ms.
    sheetResponse.delayMs = 1000;

    // Each state the bar shows, as "value/maximum" ("busy" for 0..0), with
    // whether the summary stood beside it.
    QStringList trace;
    QStringList violations;
    // A state is recorded only when it differs from the last one recorded; a violation is any
    // state where the bar is full without the summary, or the summary shows without a full bar.
    const auto sample = [&] {
        const bool summary = statusLabel->text().startsWith("下载完毕");
        const bool busy = progressBar->minimum() == 0 && progressBar->maximum() == 0;
        const QString state = (busy ? QStringLiteral("busy")
                                    : QStringLiteral("%1/%2").arg(progressBar->value()).arg(progressBar->maximum()))
            + (summary ? "+summary" : "");
        if (trace.isEmpty() || trace.last() != state)
            trace.append(state);
        // Full exactly when the summary is up.
        const bool full = !busy && progressBar->value() == progressBar->maximum();
        if (full != summary && (violations.isEmpty() || violations.last() != state))
            violations.append(state);
    };
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, sample);
    // Sampled both on a timer and on each value change, so short states are not missed.
    connect(progressBar, &QProgressBar::valueChanged, this, sample);

    start("P", tempDir->path());
    sampler.start(5);
    // Busy (0..0) at once on start, before the number's answer.
    QCOMPARE(progressBar->minimum(), 0);
    QCOMPARE(progressBar->maximum(), 0);
    QTest::qWait(200);
    QCOMPARE(progressBar->maximum(), 0); // still waiting for the number
    QTRY_VERIFY_WITH_TIMEOUT(statusLabel->text().startsWith("下载完毕"), SETTLE_MS);
    // One last sample after the summary appears, in case the timer missed it.
    sample();
    sampler.stop();

    QCOMPARE(progressBar->minimum(), 0);
    QCOMPARE(progressBar->maximum(), 3);
    QCOMPARE(progressBar->value(), 3);
    QCOMPARE(violations.join(", "), QString());
    // Updates are gathered, so 0/3 may pass unseen; the rest show in order.
    trace.removeAll("0/3");
    QCOMPARE(trace, (QStringList{"busy", "1/3", "2/3", "3/3+summary"}));
}

void TestDownloadWidget::buttonsFollowStartStopEndAndRetry()
{
    const QString good = md5Of('g');
    const QString flaky = md5Of('f');
    setNumber("B", {{"category0", "c"}, {"name0", "good"}, {"md50", good},
                    {"category1", "c"}, {"name1", "flaky"}, {"md51", flaky}},
              200);
    // The flaky picture stalls, so it is still in flight when the stop comes.
    setPicture(flaky, ScriptedResponse::stalling(pictureBytes(flaky.toUtf8())));
    QCOMPARE(enabledRunButtons(), QStringList{"startButton"});

    // Running: only 停止, while the number is asked for and while pictures come.
    start("B", tempDir->path());
    // Only stop can be pressed while the number is being asked for.
    QCOMPARE(enabledRunButtons(), QStringList{"stopButton"});
    QTRY_COMPARE_WITH_TIMEOUT(cell(0, 4), QStringLiteral("下载成功"), SETTLE_MS);
    // One picture transfer, the stalled one, is still open.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight("img.zamtu.test"), 1, SETTLE_MS);
    QCOMPARE(enabledRunButtons(), QStringList{"stopButton"});

    // Stopped with a row not fetched: it can be retried, the results exported.
    click("stopButton");
    QCOMPARE(statusColumn(), (QStringList{"下载成功", "已停止"}));
    // After a stop with a row left unfetched: start, retry and export can be pressed.
    QCOMPARE(enabledRunButtons(), (QStringList{"startButton", "retryButton", "exportButton"}));
    QCOMPARE(statusText(), "下载已停止：成功 1，失败 0，无需下载 0，已停止 1，用时 X 秒");

    // The retry fails for good.
    setPicture(flaky, ScriptedResponse::withStatus(404));
    click("retryButton");
    // While the retry runs, only stop can be pressed.
    QCOMPARE(enabledRunButtons(), QStringList{"stopButton"});
    QTRY_VERIFY_WITH_TIMEOUT(statusLabel->text().startsWith("下载完毕"), SETTLE_MS);
    QCOMPARE(statusColumn(), (QStringList{"下载成功", "下载失败"}));
    QCOMPARE(enabledRunButtons(), (QStringList{"startButton", "retryButton", "exportButton"}));
    QCOMPARE(statusText(), "下载完毕：成功 1，失败 1，无需下载 0，用时 X 秒");

    // The next retry succeeds: nothing is left to retry.
    setPicture(flaky, ScriptedResponse::ok(pictureBytes(flaky.toUtf8())));
    click("retryButton");
    QCOMPARE(enabledRunButtons(), QStringList{"stopButton"});
    QTRY_VERIFY_WITH_TIMEOUT(statusLabel->text().startsWith("下载完毕"), SETTLE_MS);
    QCOMPARE(statusColumn(), (QStringList{"下载成功", "下载成功"}));
    // Nothing failed, so retry stays off while export stays on.
    QCOMPARE(enabledRunButtons(), (QStringList{"startButton", "exportButton"}));
    QCOMPARE(statusText(), "下载完毕：成功 2，失败 0，无需下载 0，用时 X 秒");
    QCOMPARE(readAll(cell(1, 2)), pictureBytes(flaky.toUtf8()));

    // The number was asked for once; the good picture was fetched once.
    QCOMPARE(numberRequests(), 1);
    // The flaky picture was asked for three times: stalled, 404, then success; the good picture
    // only once.
    QCOMPARE(pictureRequests(), (QStringList{flaky, flaky, flaky, good}));
}

void TestDownloadWidget::limitedDownloadShowsItsRateAndTheLimitBesideTheStatus()
{
    // About four seconds at the limit.
    const QByteArray picture = QByteArray(1024 * 1024, 'x') + "limited";
    const QString key = md5Hex(picture);
    madePictures().insert(key.toUtf8(), picture);
    setNumber("R", {{"category0", "c"}, {"name0", "big"}, {"md50", key}});
    RateLimiter *limiter = network.downloadLimiter();
    limiter->setRate(256 * 1024);
    // The limiter belongs to the shared network setup; lifting it on exit keeps later tests
    // unlimited.
    const auto lift = qScopeGuard([limiter] { limiter->setRate(0); });
    auto *speedLabel = page->findChild<QLabel *>(QStringLiteral("speedLabel"));
    QVERIFY(speedLabel);

    start("R", tempDir->path());
    // The speed and the limit are shown together while bytes move.
    static const QRegularExpression limited("^↓ (\\d+) KB/s（限速 256 KB/s）$");
    QTRY_VERIFY2_WITH_TIMEOUT(limited.match(speedLabel->text()).hasMatch(), qPrintable(speedLabel->text()), SETTLE_MS);
    QVERIFY(!speedLabel->isHidden());
    const int rate = limited.match(speedLabel->text()).captured(1).toInt();
    // Up to 300 KB/s is accepted, which leaves room above the 256 KB/s limit for how the rate is
    // measured.
    QVERIFY2(rate > 0 && rate <= 300, qPrintable(speedLabel->text()));

    // Over: the summary alone.
    QTRY_VERIFY_WITH_TIMEOUT(statusLabel->text().startsWith("下载完毕"), 4 * SETTLE_MS);
    QCOMPARE(statusColumn(), QStringList{"下载成功"});
    // At the end the speed label is emptied and hidden.
    QCOMPARE(speedLabel->text(), QString());
    QVERIFY(speedLabel->isHidden());
}

void TestDownloadWidget::stopButtonCallsOffTheRun()
{
    // Eight pictures: six come half-way and stall, two wait in the queue.
    Data data{{"uri", SPREADSHEET_URI}};
    for (int i = 0; i < 8; ++i) {
        const QString key = md5Of(char('a' + i));
        data += {{QStringLiteral("category%1").arg(i), "菜"}, {QStringLiteral("name%1").arg(i), key},
                 {QStringLiteral("md5%1").arg(i), key}};
        // Each picture sends part of its body and then stalls; six are in flight at once and two
        // wait in the queue.
        setPicture(key, ScriptedResponse::stalling(pictureBytes(key.toUtf8())));
    }
    setNumber("S", data);
    // The spreadsheet never answers, so it is still open when the stop comes.
    sheetResponse = ScriptedResponse::hanging();
    start("S", tempDir->path());
    // Six .part files: one per transfer that has started writing.
    QTRY_COMPARE_WITH_TIMEOUT(tree(tempDir->path()).filter(".part").size(), 6, SETTLE_MS);
    const int sent = server.requestCount();
    QCOMPARE(pictureRequests().size(), 6);

    click("stopButton");
    QCOMPARE(statusColumn(), QStringList(8, "已停止"));
    // Stopping removes the .part files and leaves only the shared category folder.
    QCOMPARE(tree(tempDir->path()), QStringList{"菜"});
    // The spreadsheet's failure is added after the counts, with 已停止 as its reason.
    QCOMPARE(statusText(), "下载已停止：成功 0，失败 0，无需下载 0，已停止 8，用时 X 秒；表格下载失败（已停止）");
    // The bar is full, 8 of 8, since every row has an outcome.
    QCOMPARE(progressBar->maximum(), 8);
    QCOMPARE(progressBar->value(), 8);
    QVERIFY(!page->findChild<QPushButton *>("stopButton")->isEnabled());

    // The connections close and nothing more is sent.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight("img.zamtu.test"), 0, SETTLE_MS);
    QTest::qWait(200);
    // No request was sent after the stop.
    QCOMPARE(server.requestCount(), sent);
    QCOMPARE(statusColumn(), QStringList(8, "已停止"));
}

void TestDownloadWidget::exportWritesResultsAsCsv()
{
    const QString a = md5Of('a');
    const QString b = md5Of('b');
    const QString c = md5Of('c');
    setNumber("E1", {{"category0", "热菜"}, {"name0", "红烧肉"}, {"md50", a},
                     {"category1", "凉菜"}, {"name1", "拍黄瓜"}, {"md51", b},
                     {"category2", "主食"}, {"name2", "米饭"}, {"md52", "MIAN"},
                     {"category3", "海鲜"}, {"name3", "鱼,虾\"鲜\""}, {"md53", c}});
    setPicture(b, ScriptedResponse::withStatus(404));
    // Export is off until a run has results.
    QVERIFY(!page->findChild<QPushButton *>("exportButton")->isEnabled());
    start("E1", tempDir->path());
    QTRY_VERIFY_WITH_TIMEOUT(statusLabel->text().startsWith("下载完毕"), SETTLE_MS);

    click("exportButton");
    // The save dialog stays open without blocking, so the test finds it by object name and accepts
    // it itself.
    auto *dialog = page->findChild<QFileDialog *>("exportDialog");
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    const QString target = tempDir->filePath("结果.csv");
    dialog->selectFile(target);
    static_cast<QDialog *>(dialog)->accept(); // as the member pressing 保存
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), SETTLE_MS);

    const QString root = tempDir->path();
    // UTF-8 with a byte order mark, a header row, and CRLF line endings; a field holding a comma
    // or quote is wrapped in quotes with inner quotes doubled. The saved file name has the quote
    // as full-width ＂, while the name column keeps the site's text.
    const QByteArray expected = "\xEF\xBB\xBF"
                                "分类,菜名,存储路径,MD5,状态,原因\r\n"
                                "热菜,红烧肉," + (root + "/热菜/红烧肉.jpg,").toUtf8() + a.toUtf8() + ",下载成功,\r\n"
                                "凉菜,拍黄瓜," + (root + "/凉菜/拍黄瓜.jpg,").toUtf8() + b.toUtf8() + ",下载失败,HTTP 404\r\n"
                                "主食,米饭," + (root + "/主食/米饭.jpg").toUtf8() + ",MIAN,免图,\r\n"
                                // The name as the site gave it, the path as it was saved.
                                "海鲜,\"鱼,虾\"\"鲜\"\"\",\"" + (root + "/海鲜/鱼,虾＂鲜＂.jpg\",").toUtf8()
        + c.toUtf8() + ",下载成功,\r\n";
    QCOMPARE(readAll(target), expected);
    // The status line names the exported file.
    QCOMPARE(statusLabel->text(), "已导出：" + target);
    QCOMPARE(tree(tempDir->path()).filter(".csv"), QStringList{"结果.csv"});
}

void TestDownloadWidget::nextPageRemembersNumberAndFolder()
{
    setNumber("N9", {{"category0", "c"}, {"name0", "free"}, {"md50", "MIAN"}});
    // A refused start remembers nothing.
    start("N8", tempDir->filePath("missing"));
    // Closed here rather than in cleanup, so the next start is not held up by an open box.
    for (QMessageBox *box : visibleBoxes())
        box->done(QMessageBox::Ok);
    start("N9", tempDir->path());
    QTRY_VERIFY(!run->isRunning());

    // A new page over the same objects fills its fields from the last accepted start, N9 and its
    // folder.
    page = std::make_unique<DownloadWidget>(api.get(), sending, ossApi.get(), database.get());
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("numberEdit"))->text(), QStringLiteral("N9"));
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("dirEdit"))->text(), tempDir->path());
}

void TestDownloadWidget::explorerGetsFolderWithBackslashes_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("argument");
    // Forward slashes become backslashes, spaces and non-ASCII text stay as they are.
    QTest::newRow("picked in the dialog") << u"C:/Users/成员/图片 素材"_qs << u"C:\\Users\\成员\\图片 素材"_qs;
    QTest::newRow("typed with backslashes") << u"D:\\下载"_qs << u"D:\\下载"_qs;
    // Trailing separators are dropped, but a drive root keeps its single backslash.
    QTest::newRow("trailing separators") << u"D:/下载//"_qs << u"D:\\下载"_qs;
    QTest::newRow("drive root") << u"C:/"_qs << u"C:\\"_qs;
    // A network share keeps its two leading separators, as backslashes.
    QTest::newRow("network share") << u"//nas/素材"_qs << u"\\\\nas\\素材"_qs;
}

void TestDownloadWidget::explorerGetsFolderWithBackslashes()
{
    QFETCH(QString, folder);
    QFETCH(QString, argument);
    // A plain function of the text, checked without a page or a running explorer.
    QCOMPARE(explorerFolderArgument(folder), argument);
}

// QTEST_MAIN makes a QApplication, which the page's widgets and message boxes need.
QTEST_MAIN(TestDownloadWidget)
#include "tst_downloadwidget.moc"
