/*
 * Drives UIController end to end over a real database and the shared NetworkSetup, with the site
 * answered by a scripted test HTTP server. The tests check which of the login page and the main
 * window is visible, what message boxes say, and how uploads, downloads, the tray and a second
 * start behave. Before each test, init clears user state, empties the user table and builds a
 * fresh server. Its handler pops queued answers or, while dropEverything is set, drops every
 * connection. Tests that move pictures point http_proxy at the server so it also answers the
 * storage hosts, and unset it at the end. Tests that need the program to end run
 * QCoreApplication::exec themselves, with a timer that exits with GIVE_UP after GIVE_UP_MS.
 */
#include "api/session.h"
#include "base/userstate.h"
#include "batch/download/downloadrun.h"
#include "batch/upload/uploadrun.h"
#include "desktop/singleinstance.h"
#include "gui/downloadwidget.h"
#include "gui/loginwidget.h"
#include "gui/mainwindow.h"
#include "gui/tray/trayicon.h"
#include "gui/uicontroller.h"
#include "gui/upload2widget.h"
#include "net/meterednetwork.h"
#include "net/networksetup.h"
#include "store/database.h"
#include "store/imagequeue.h"
#include "apptesthelpers.h"
#include "childprocess.h"
#include "messagecatcher.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QUuid>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// The success body queued before any login that should reach the main window.
const QByteArray LOGIN_OK = "code=0000&token=tok";
// Ends a test's own run of the application event loop if the program fails to.
const int GIVE_UP = 42;
// Ten seconds. If the program has not ended by then, exec returns GIVE_UP instead of 0, and the
// comparison with 0 fails.
const int GIVE_UP_MS = 10000;
// A start in the background waits this long for the tray here, looking this
// often; a tray host started this far into the wait is in time.
const int TEST_TRAY_WAIT_MS = 2000;
// With a 2000 ms wait polled every 100 ms, a tray host started at 200 ms is found within a few
// polls, well inside the wait.
const int TEST_TRAY_POLL_MS = 100;
const int TRAY_HOST_AFTER_MS = 200;
// The longest the test waits for an external process to start or finish.
const int PROCESS_MS = 5000;
// A tray icon's window is no larger than this.
const int ICON_MAX = 64;

// Which window the member sees. Data rows carry it, and toString below prints it.
enum class Visible { Login, Main, Neither };

Visible visibleWindow()
{
    const bool login = findTopLevel<LoginWidget>(true);
    const bool main = findTopLevel<MainWindow>(true);
    // Main wins when both are shown. A test expecting Login then fails on the main window instead
    // of passing on a leftover page.
    if (login && main)
        qWarning("both windows visible");
    return main ? Visible::Main : login ? Visible::Login : Visible::Neither;
}

} // namespace

// Registered so data columns and QFETCH can carry Visible values.
Q_DECLARE_METATYPE(Visible)

namespace QTest {
// QCOMPARE uses this to print Visible values in failure messages. QTest frees the returned string
// with delete[], hence qstrdup.
template<>
char *toString(const Visible &visible)
{
    switch (visible) {
    case Visible::Login: return qstrdup("login page");
    case Visible::Main: return qstrdup("main window");
    case Visible::Neither: return qstrdup("no window");
    }
    // Never reached for the three enumerators.
    return nullptr;
}
} // namespace QTest

// The database and its directory are opened once for the whole test case. The server, controller
// and scripted answers are rebuilt for each test.
class TestUIController : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startShowsOnlyTheLoginPage();
    void unusableDatabaseIsToldOnTheLoginPage();
    void reactsToEachLoginOutcome_data();
    void reactsToEachLoginOutcome();
    void versionErrorEndsTheProgramOnceTheBoxIsClosed();
    void twoQuickFailuresOpenTwoBoxes();
    void sameFailureWhileItsBoxIsOpenOpensNoSecondBox();
    void lapsedLoginPausesTheRunUntilTheMemberLogsIn();
    void closingTheMainWindowEndsTheProgram();
    void successfulAutoLoginShowsTheMainWindowWithoutMessage();
    void loginPageComesBackAsItWas_data();
    void loginPageComesBackAsItWas();
    void closingDuringAnUploadWithoutATrayAsksFirst();
    void quittingDuringADownloadAsksAndLeavesNoPartFile();
    void startInTheBackground_data();
    void startInTheBackground();
    void backgroundStartWaitsForTheTray_data();
    void backgroundStartWaitsForTheTray();
    void secondStartShowsTheWindowOfTheFirst();
    void trayPausesAndResumesTheWatch();
    void settledWatchTellsItsUploadsAndFailuresOnce();
    void meteredConnectionHoldsTheWatchAndIsToldOnce();

private:
    // Builds the controller over the shared database and waits until its login page is exposed.
    void startController();
    // Sends a login from the page, as a click would, answered with the given body.
    void loginAnswered(const QByteArray &body, bool dropped = false);
    // Logs in with LOGIN_OK and waits for the main window. This adds one request to the server's
    // count.
    void logInFirst();
    // The site on the test server; the bucket and the picture host through
    // it as a proxy. Registrations are answered after registerDelayMs.
    void serveUploads(int registerDelayMs);
    // Writes count PNG files named by index, starting at first.
    void writePictures(const QString &folder, int count, int first = 0);
    // This process's windows the X server shows no larger than a tray icon.
    static int iconWindowsShown();
    // Registration requests answered by the serveUploads handler. Reset on each call of
    // serveUploads and compared against expected counts.
    int registrations = 0;

    LoginWidget *loginPage() const { return findTopLevel<LoginWidget>(); }
    MainWindow *mainWindow() const { return findTopLevel<MainWindow>(); }
    // The page's only plain-echo edit is taken as the username field, and the password-echo edit
    // as the password field.
    QLineEdit *usernameEdit() const;
    QLineEdit *passwordEdit() const;

    // Lives as long as the test case, so the database file stays in place between tests.
    QTemporaryDir dataDir;
    Database database;
    // Held by pointer, so cleanup can destroy the controller before the server.
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<UIController> controller;
    // First-in, first-out replies for init's handler. Once they run out, the handler answers
    // code=9999.
    QList<ScriptedResponse> answers;
    // While set, init's handler drops connections instead of answering.
    bool dropEverything = false;
};

void TestUIController::initTestCase()
{
    QVERIFY(dataDir.isValid());
    QVERIFY(database.open(dataDir.path()));
}

void TestUIController::init()
{
    forgetUserState();
    QSqlQuery query(database.connection());
    // Removes any remembered account, so the controller starts without auto-login unless a test
    // inserts one.
    QVERIFY(query.exec(QStringLiteral("delete from user")));
    server = std::make_unique<TestHttpServer>();
    answers.clear();
    dropEverything = false;
    server->setHandler([this](const RecordedRequest &) {
        if (dropEverything)
            return ScriptedResponse::dropped();
        // Each request takes the next queued answer, so queued replies pair with requests in the
        // order they arrive.
        return answers.isEmpty() ? ScriptedResponse::ok("code=9999") : answers.takeFirst();
    });
    writeSiteConfig(server->baseUrl());
}

void TestUIController::cleanup()
{
    // The controller goes first, then the server its requests were aimed at.
    controller.reset();
    server.reset();
    // A box left open would fail the window checks of the next test, so it fails this one instead.
    QVERIFY(visibleMessageBoxes().isEmpty());
}

void TestUIController::startController()
{
    controller = std::make_unique<UIController>(&database, network);
    controller->start();
    // Waits until the login page is exposed, so the tests can type and click on it at once.
    QVERIFY(QTest::qWaitForWindowExposed(loginPage()));
}

QLineEdit *TestUIController::usernameEdit() const
{
    for (QLineEdit *edit : loginPage()->findChildren<QLineEdit *>()) {
        if (edit->echoMode() == QLineEdit::Normal)
            return edit;
    }
    return nullptr;
}

QLineEdit *TestUIController::passwordEdit() const
{
    for (QLineEdit *edit : loginPage()->findChildren<QLineEdit *>()) {
        if (edit->echoMode() == QLineEdit::Password)
            return edit;
    }
    return nullptr;
}

void TestUIController::loginAnswered(const QByteArray &body, bool dropped)
{
    // The network layer resends a request whose connection closed unanswered,
    // so a dropped connection stays dropped.
    dropEverything = dropped;
    // Queued even when dropped. The dropped case never takes it, and the next init clears it.
    answers.append(ScriptedResponse::ok(body));
    // The page may be hidden (main window shown): its slot is what a click runs.
    loginPage()->login();
}

void TestUIController::logInFirst()
{
    loginAnswered(LOGIN_OK);
    // QTRY because the reply arrives through the event loop.
    QTRY_COMPARE(visibleWindow(), Visible::Main);
}

void TestUIController::startShowsOnlyTheLoginPage()
{
    startController();
    QCOMPARE(visibleWindow(), Visible::Login);
    // The main window already exists but is hidden.
    QVERIFY(!mainWindow()->isVisible());
}

void TestUIController::unusableDatabaseIsToldOnTheLoginPage()
{
    QTemporaryDir otherData;
    QVERIFY(otherData.isValid());
    // Writes plain text where the database file is expected, so opening that directory fails.
    QVERIFY(QDir().mkpath(otherData.filePath(QStringLiteral("data"))));
    const QString file = otherData.filePath(QStringLiteral("data/zam.dat"));
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("no database at all, just words");
    damaged.close();
    Database refused;
    QVERIFY(!refused.open(otherData.path()));

    // The controller is given the database that refused to open and must still show its login
    // page.
    controller = std::make_unique<UIController>(&refused, network);
    controller->start();
    QVERIFY(QTest::qWaitForWindowExposed(loginPage()));
    QTRY_COMPARE(visibleMessageBoxes().size(), 1);
    // The message names the file's full path and the reason it gives.
    QCOMPARE(visibleMessageBoxes().constFirst()->text(),
             QStringLiteral("本地数据库无法使用：") + file + QStringLiteral("（文件已损坏或不是数据库）"));
    QCOMPARE(visibleWindow(), Visible::Login);

    // Closing the box leaves the login page in place.
    visibleMessageBoxes().constFirst()->buttons().constFirst()->click();
    QTRY_VERIFY(visibleMessageBoxes().isEmpty());
    QCOMPARE(visibleWindow(), Visible::Login);
    // The controller goes before the database it was given.
    controller.reset();
}

void TestUIController::reactsToEachLoginOutcome_data()
{
    // fromMainWindow logs in once first; body is the reply; dropped drops the connection; message
    // is the expected box text, empty for none; after is the window left shown.
    QTest::addColumn<bool>("fromMainWindow");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Visible>("after");

    // One text covers server faults, dropped connections and empty replies.
    const QString serverText = QStringLiteral("网络连接错误或服务器异常");
    QTest::newRow("0000 success") << false << LOGIN_OK << false << QString() << Visible::Main;
    QTest::newRow("1004 ticket timeout") << false << QByteArray("code=1004") << false
                                         << QStringLiteral("下载编号失效") << Visible::Login;
    QTest::newRow("1003 no such ticket") << false << QByteArray("code=1003") << false
                                         << QStringLiteral("下载编号不存在") << Visible::Login;
    QTest::newRow("1002 wrong password") << false << QByteArray("code=1002") << false
                                         << QStringLiteral("密码不正确") << Visible::Login;
    QTest::newRow("1001 no such account") << false << QByteArray("code=1001") << false
                                          << QStringLiteral("账号不存在") << Visible::Login;
    QTest::newRow("9001 server fault") << false << QByteArray("code=9001") << false << serverText
                                       << Visible::Login;
    QTest::newRow("connection dropped") << false << QByteArray() << true << serverText << Visible::Login;
    QTest::newRow("empty login reply") << false << QByteArray() << false << serverText << Visible::Login;
    // Failures while the main window is shown keep the main window.
    QTest::newRow("1004 on main window") << true << QByteArray("code=1004") << false
                                         << QStringLiteral("下载编号失效") << Visible::Main;
    QTest::newRow("9001 on main window") << true << QByteArray("code=9001") << false << serverText
                                         << Visible::Main;
    // An expired login is the exception: it returns to the login page from either window.
    QTest::newRow("8002 login expired") << true << QByteArray("code=8002") << false
                                        << QStringLiteral("登陆超时") << Visible::Login;
    QTest::newRow("8002 on login page") << false << QByteArray("code=8002") << false
                                        << QStringLiteral("登陆超时") << Visible::Login;
    // A second success from the main window keeps it, with no box.
    QTest::newRow("second success") << true << LOGIN_OK << false << QString() << Visible::Main;
}

void TestUIController::reactsToEachLoginOutcome()
{
    QFETCH(bool, fromMainWindow);
    QFETCH(QByteArray, body);
    QFETCH(bool, dropped);
    QFETCH(QString, message);
    QFETCH(Visible, after);

    startController();
    // The first login adds a request, so the success path expects two requests instead of one.
    if (fromMainWindow)
        logInFirst();

    // Records every box it sees and closes it.
    MessageBoxCloser closer;
    loginAnswered(body, dropped);
    if (message.isEmpty()) {
        QTRY_COMPARE(visibleWindow(), after);
        // The login reached the server once, and no resend was made.
        QTRY_COMPARE(server->requestCount(), fromMainWindow ? 2 : 1);
        QVERIFY(closer.seen.isEmpty());
        return;
    }

    QTRY_COMPARE(closer.seen.size(), 1);
    const MessageBoxCloser::Seen &box = closer.seen.first();
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.text, message);
    // The box has no parent window, so it stands on its own.
    QVERIFY(!box.hasParent);
    QCOMPARE(box.buttonCount, 1);
    QCOMPARE(visibleWindow(), after);
}

void TestUIController::versionErrorEndsTheProgramOnceTheBoxIsClosed()
{
    startController();
    logInFirst();

    MessageBoxCloser closer;
    // Samples every 5 ms while a box is open. The value kept is the main window's visibility at
    // the last sample before the box closes.
    bool mainVisibleWhileBoxOpen = false;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&] {
        if (!visibleMessageBoxes().isEmpty())
            mainVisibleWhileBoxOpen = mainWindow()->isVisible();
    });
    probe.start(5);

    QTimer giveUp;
    giveUp.setSingleShot(true);
    // Ends the loop with 42 if the program never quits by itself.
    connect(&giveUp, &QTimer::timeout, this, [] { QCoreApplication::exit(GIVE_UP); });
    giveUp.start(GIVE_UP_MS);
    // Sent from inside the loop that exec starts, because the program's quit after the box must
    // end that loop.
    QTimer::singleShot(0, this, [&] { loginAnswered("code=8001"); });
    const int result = QCoreApplication::exec();

    // Zero means the program quit on its own, not the GIVE_UP timer.
    QCOMPARE(result, 0);
    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.first().title, QStringLiteral("提示"));
    QCOMPARE(closer.seen.first().text, QStringLiteral("系统已经升级，请下载最新版本"));
    QVERIFY(mainVisibleWhileBoxOpen);
    // After the box closes, no window is left.
    QCOMPARE(visibleWindow(), Visible::Neither);
}

void TestUIController::twoQuickFailuresOpenTwoBoxes()
{
    startController();
    // Two logins go out before either reply is handled.
    MessageBoxCloser closer(2);
    answers.append(ScriptedResponse::ok("code=1001"));
    answers.append(ScriptedResponse::ok("code=1002"));
    loginPage()->login();
    loginPage()->login();

    QTRY_COMPARE(closer.seen.size(), 2);
    // Both boxes were open together: different failures are not merged into one box.
    QCOMPARE(closer.mostOpenAtOnce, 2);
    QStringList texts{closer.seen.at(0).text, closer.seen.at(1).text};
    // Sorted because the replies may be handled in either order.
    texts.sort();
    QCOMPARE(texts, QStringList({QStringLiteral("密码不正确"), QStringLiteral("账号不存在")}));
    QCOMPARE(visibleWindow(), Visible::Login);
}

void TestUIController::sameFailureWhileItsBoxIsOpenOpensNoSecondBox()
{
    startController();
    // Catches log messages. The count of loginReply lines shows that all three replies were
    // handled.
    MessageCatcher replies;
    for (int i = 0; i < 3; ++i)
        answers.append(ScriptedResponse::ok("code=1002"));
    for (int i = 0; i < 3; ++i)
        loginPage()->login();
    // All three replies have been handled; one box stands for them.
    QTRY_COMPARE(replies.messages().count(QStringLiteral("loginReply: \"code=1002\"")), 3);
    // Three equal failures while the first box is open still leave a single box.
    QCOMPARE(visibleMessageBoxes().size(), 1);
    QMessageBox *box = visibleMessageBoxes().constFirst();
    QCOMPARE(box->text(), QStringLiteral("密码不正确"));
    QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
    QCOMPARE(box->buttons().size(), 1);

    // Once it is closed, the same failure opens a box again.
    box->buttons().constFirst()->click();
    QTRY_VERIFY(visibleMessageBoxes().isEmpty());
    answers.append(ScriptedResponse::ok("code=1002"));
    loginPage()->login();
    QTRY_COMPARE(visibleMessageBoxes().size(), 1);
    visibleMessageBoxes().constFirst()->buttons().constFirst()->click();
    QTRY_VERIFY(visibleMessageBoxes().isEmpty());
}

void TestUIController::lapsedLoginPausesTheRunUntilTheMemberLogsIn()
{
    // The storage hosts are reached through the test server as a proxy. The
    // site takes registrations only under the third login's token: the
    // member's first login lapses, the renewal's token is refused at once
    // too, and the member's login on the page brings the run back.
    qputenv("http_proxy", server->baseUrl().toLatin1());
    // Logins answer t1, t2 and t3 in turn, so this count says which token the site holds.
    int logins = 0;
    int refusedRegistrations = 0;
    // The picture host reports each picture missing and the bucket accepts each upload. Only
    // registration depends on the token.
    server->setHandler([&](const RecordedRequest &request) {
        if (request.target.startsWith("http://img.zamtu.test/"))
            return ScriptedResponse::withStatus(404);
        if (request.method == "POST" && request.target.startsWith("http://zamtu.oss.zamtu.test"))
            return ScriptedResponse::withStatus(204);
        if (request.target.endsWith("f=login"))
            return ScriptedResponse::ok("code=0000&token=t" + QByteArray::number(++logins));
        // Only the third token is accepted; every other registration is refused as expired.
        if (request.header("Api-Token") == "t3")
            return ScriptedResponse::ok("code=0000");
        ++refusedRegistrations;
        return ScriptedResponse::ok("code=8002");
    });
    QTemporaryDir pictures;
    QImage image(1500, 600, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    const int count = 20;
    for (int i = 0; i < count; ++i) {
        QFile file(pictures.filePath(QStringLiteral("登记%1.png").arg(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same PNG with its index appended, so the 20 files all differ.
        file.write(png + QByteArray::number(i));
    }

    startController();
    // Typed so that the later login on the page sends these credentials again.
    QTest::keyClicks(usernameEdit(), QStringLiteral("alice"));
    QTest::keyClicks(passwordEdit(), QStringLiteral("secret"));
    loginPage()->login();
    QTRY_COMPARE(visibleWindow(), Visible::Main);
    auto *page = mainWindow()->findChild<Upload2Widget *>();
    auto *run = page->findChild<UploadRun *>();
    page->findChild<QLineEdit *>(QStringLiteral("folderEdit"))->setText(pictures.path());
    page->clickUpload();

    // One renewal, then one box; the pictures wait, none failed.
    QTRY_COMPARE_WITH_TIMEOUT(visibleMessageBoxes().size(), 1, 20000);
    QCOMPARE(visibleMessageBoxes().constFirst()->text(), QStringLiteral("登陆超时"));
    // The member's login plus one renewal. The renewal's token is refused as well, and no third
    // renewal follows.
    QCOMPARE(logins, 2);
    QVERIFY(run->isRunning());
    QVERIFY(run->isWaitingForLogin());
    // Waiting for the login counts no picture as failed.
    QCOMPARE(run->counters().failed, 0);
    auto *status = page->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QCOMPARE(status->text(), Session::lapsedText());
    // Closing the box brings up the login page, while the run waits.
    visibleMessageBoxes().constFirst()->buttons().constFirst()->click();
    QTRY_COMPARE(visibleWindow(), Visible::Login);
    // Nothing is sent to the site while it waits.
    const int refusedWhileWaiting = refusedRegistrations;
    // A 200 ms pause with no new refusals and no new logins.
    QTest::qWait(200);
    QCOMPARE(refusedRegistrations, refusedWhileWaiting);
    QCOMPARE(logins, 2);

    // The third login gets t3, which the site accepts.
    loginPage()->login();
    QTRY_COMPARE(visibleWindow(), Visible::Main);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isRunning(), 20000);
    QVERIFY(status->text() != Session::lapsedText());
    QCOMPARE(logins, 3);
    // All 20 pictures are counted and registered.
    QCOMPARE(run->counters().total, count);
    QCOMPARE(run->counters().succeeded, count);
    QCOMPARE(run->counters().failed, 0);
    QSqlQuery query(database.connection());
    // No image row was left as a failed registration.
    query.prepare(QStringLiteral("select count(*) from image where status = :status"));
    query.bindValue(QStringLiteral(":status"), statusText(ImageStatus::RegisterFailed));
    QVERIFY(query.exec());
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);
    QVERIFY(visibleMessageBoxes().isEmpty());
    qunsetenv("http_proxy");
}

void TestUIController::closingTheMainWindowEndsTheProgram()
{
    startController();
    logInFirst();

    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, this, [] { QCoreApplication::exit(GIVE_UP); });
    giveUp.start(GIVE_UP_MS);
    // Posted into the loop, so closing the window can end the exec that follows.
    QTimer::singleShot(0, this, [this] { mainWindow()->close(); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(visibleWindow(), Visible::Neither);
}

void TestUIController::successfulAutoLoginShowsTheMainWindowWithoutMessage()
{
    QSqlQuery query(database.connection());
    // A remembered account, with its stored password value sent as stored.
    QVERIFY(query.exec(QStringLiteral("insert into user (username,password) values "
                                      "('alice','5eb65d433a752f20d1da4eb86c784c8a')")));
    answers.append(ScriptedResponse::ok(LOGIN_OK));
    MessageBoxCloser closer;
    controller = std::make_unique<UIController>(&database, network);
    controller->start();

    QTRY_COMPARE(visibleWindow(), Visible::Main);
    // Auto-login sends exactly one request, with the stored values in the body.
    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(server->requests().first().body,
             QByteArray("username=alice&password=5eb65d433a752f20d1da4eb86c784c8a"));
    QVERIFY(closer.seen.isEmpty());
}

void TestUIController::loginPageComesBackAsItWas_data()
{
    // False switches account from the toolbar; true expires the login with code=8002.
    QTest::addColumn<bool>("expired");
    QTest::newRow("switch account") << false;
    QTest::newRow("login expired") << true;
}

void TestUIController::loginPageComesBackAsItWas()
{
    QFETCH(bool, expired);

    startController();
    QTest::keyClicks(usernameEdit(), QStringLiteral("alice"));
    QTest::keyClicks(passwordEdit(), QStringLiteral("secret"));
    answers.append(ScriptedResponse::ok(LOGIN_OK));
    // A real click on the page's button, so the login page stores what was typed.
    QTest::mouseClick(loginPage()->findChild<QPushButton *>(), Qt::LeftButton);
    QTRY_COMPARE(visibleWindow(), Visible::Main);

    auto *tabs = mainWindow()->findChild<QTabWidget *>();
    // Picks the second tab, to check that it survives the return.
    tabs->setCurrentIndex(1);

    MessageBoxCloser closer;
    if (expired) {
        loginAnswered("code=8002");
        QTRY_COMPARE(closer.seen.size(), 1);
        QCOMPARE(closer.seen.first().text, QStringLiteral("登陆超时"));
    } else {
        QToolBar *bar = mainWindow()->findChild<QToolBar *>();
        // The toolbar's first action logs out without any box.
        QTest::mouseClick(bar->widgetForAction(bar->actions().constFirst()), Qt::LeftButton);
        QVERIFY(closer.seen.isEmpty());
    }
    QCOMPARE(visibleWindow(), Visible::Login);
    // The page keeps the typed user and password.
    QCOMPARE(usernameEdit()->text(), QStringLiteral("alice"));
    QCOMPARE(passwordEdit()->text(), QStringLiteral("secret"));

    // Logging in again brings the main window back as the member left it, and
    // the page does not log in again by itself.
    const int sent = server->requestCount();
    answers.append(ScriptedResponse::ok(LOGIN_OK));
    QTest::mouseClick(loginPage()->findChild<QPushButton *>(), Qt::LeftButton);
    QTRY_COMPARE(visibleWindow(), Visible::Main);
    QCOMPARE(server->requestCount(), sent + 1);
    // The same tab widget and tab: the main window was kept, not rebuilt.
    QCOMPARE(mainWindow()->findChild<QTabWidget *>(), tabs);
    QCOMPARE(tabs->currentIndex(), 1);
}

void TestUIController::serveUploads(int registerDelayMs)
{
    // Picture and bucket hosts are reached through the test server as a proxy.
    qputenv("http_proxy", server->baseUrl().toLatin1());
    registrations = 0;
    server->setHandler([this, registerDelayMs](const RecordedRequest &request) {
        if (request.target.startsWith("http://img.zamtu.test/"))
            return ScriptedResponse::withStatus(404);
        if (request.method == "POST" && request.target.startsWith("http://zamtu.oss.zamtu.test"))
            return ScriptedResponse::withStatus(204);
        // Logins take queued answers first, then default to LOGIN_OK.
        if (request.target.endsWith("f=login"))
            return answers.isEmpty() ? ScriptedResponse::ok(LOGIN_OK) : answers.takeFirst();
        ++registrations;
        ScriptedResponse registered = ScriptedResponse::ok("code=0000");
        // A long delay keeps registrations pending, so a run can be caught in progress.
        registered.delayMs = registerDelayMs;
        return registered;
    });
}

void TestUIController::writePictures(const QString &folder, int count, int first)
{
    QImage image(1500, 600, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    // Writes the indices from first to first + count - 1: first 1 and count 1 writes only 图片1.png.
    for (int i = first; i < first + count; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("图片%1.png").arg(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The appended index makes each file's content distinct.
        file.write(png + QByteArray::number(i));
    }
}

void TestUIController::closingDuringAnUploadWithoutATrayAsksFirst()
{
    // The offscreen platform has no tray: the window cannot hide in one.
    QVERIFY(!TrayIcon::isAvailable());
    // A 60 s delay keeps every registration unanswered, so the run is still going when the window
    // closes.
    serveUploads(60 * 1000);
    QTemporaryDir pictures;
    writePictures(pictures.path(), 3);
    startController();
    logInFirst();
    auto *page = mainWindow()->findChild<Upload2Widget *>();
    auto *run = page->uploadRun();
    page->findChild<QLineEdit *>(QStringLiteral("folderEdit"))->setText(pictures.path());
    page->clickUpload();
    // At least one registration has started, so the run is busy.
    QTRY_VERIFY(registrations > 0);

    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, this, [] { QCoreApplication::exit(GIVE_UP); });
    giveUp.start(GIVE_UP_MS);
    QStringList asked;
    QTimer::singleShot(0, this, [&] {
        // close() returns false at once and leaves the question open, so the answer is given
        // afterwards.
        QVERIFY(!mainWindow()->close());
        auto *question = findTopLevel<QMessageBox>(true);
        QVERIFY(question);
        QCOMPARE(question->objectName(), QStringLiteral("quitQuestion"));
        asked.append(question->text());
        // No: the window and the run stay.
        question->button(QMessageBox::No)->click();
        QVERIFY(mainWindow()->isVisible());
        QVERIFY(run->isRunning());
        // A second close asks the same question again.
        QVERIFY(!mainWindow()->close());
        question = findTopLevel<QMessageBox>(true);
        QVERIFY(question);
        asked.append(question->text());
        // Yes stops the run and ends the program, which makes exec return 0.
        question->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    // The question was asked twice, with the same text both times.
    QCOMPARE(asked, QStringList(2, QStringLiteral("正在上传，确定要停止并退出吗？")));
    QCOMPARE(visibleWindow(), Visible::Neither);
    // Stopped as the stop button stops it: every picture final, the queue says so.
    QVERIFY(!run->isRunning());
    QVERIFY(run->wasStopped());
    // Every picture counted reached a final state.
    QCOMPARE(run->counters().finished, run->counters().total);
    QSqlQuery query(database.connection());
    // No image is left ready, sending or stored-but-unregistered.
    QVERIFY(query.exec(QStringLiteral("select count(*) from image where status in ('%1', '%2', '%3')")
                           .arg(statusText(ImageStatus::Ready), statusText(ImageStatus::Sending),
                                statusText(ImageStatus::OssDone))));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);
    qunsetenv("http_proxy");
}

void TestUIController::quittingDuringADownloadAsksAndLeavesNoPartFile()
{
    qputenv("http_proxy", server->baseUrl().toLatin1());
    // A 256 KiB body. Its MD5 in hex is the checksum the download reply gives.
    const QByteArray picture(256 * 1024, 'q');
    const QString key = QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex());
    server->setHandler([&](const RecordedRequest &request) {
        if (request.target.endsWith("f=login"))
            return ScriptedResponse::ok(LOGIN_OK);
        if (request.target.startsWith("http://img.zamtu.test/"))
            return ScriptedResponse::stalling(picture);
        if (request.target.contains("f=download"))
            return ScriptedResponse::ok("code=0000&category0=菜&name0=停&md50=" + key.toLatin1());
        return ScriptedResponse::withStatus(404);
    });
    QTemporaryDir folder;
    startController();
    logInFirst();
    auto *page = mainWindow()->findChild<DownloadWidget *>();
    page->findChild<QLineEdit *>(QStringLiteral("numberEdit"))->setText(QStringLiteral("D1"));
    page->findChild<QLineEdit *>(QStringLiteral("dirEdit"))->setText(folder.path());
    page->startDownload();
    // Half the picture is written into its part file.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(folder.filePath(QStringLiteral("菜"))).entryList(QDir::Files).size() == 1, 10000);

    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, this, [] { QCoreApplication::exit(GIVE_UP); });
    giveUp.start(GIVE_UP_MS);
    QString asked;
    QTimer::singleShot(0, this, [&] {
        // Quit through the tray menu's action rather than by closing the window.
        controller->trayIcon()->menu()->findChild<QAction *>(QStringLiteral("quitAction"))->trigger();
        auto *question = findTopLevel<QMessageBox>(true);
        QVERIFY(question);
        asked = question->text();
        question->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(asked, QStringLiteral("正在下载，确定要停止并退出吗？"));
    // Stopped, not finished.
    QVERIFY(page->downloadRun()->wasStopped());
    QStringList left;
    QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        left.append(it.next());
    // No file remains anywhere under the folder, so the part file was removed.
    QCOMPARE(left, QStringList());
    qunsetenv("http_proxy");
}

void TestUIController::startInTheBackground_data()
{
    // remembered inserts an account; loginReply answers its auto-login; folderRemembered stores
    // the watched folder; shown and watching are the expected outcome.
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QByteArray>("loginReply");
    QTest::addColumn<bool>("folderRemembered");
    QTest::addColumn<Visible>("shown");
    QTest::addColumn<bool>("watching");

    // Only an account that logs in, together with a remembered folder, keeps everything out of
    // sight.
    QTest::newRow("the last watch resumes out of sight") << true << LOGIN_OK << true << Visible::Neither << true;
    QTest::newRow("no account to log in with") << false << LOGIN_OK << true << Visible::Login << false;
    QTest::newRow("the login is refused") << true << QByteArray("code=1002") << true << Visible::Login << false;
    // Logged in but with no folder to watch, the main window is shown.
    QTest::newRow("no folder was watched") << true << LOGIN_OK << false << Visible::Main << false;
}

void TestUIController::startInTheBackground()
{
    QFETCH(bool, remembered);
    QFETCH(QByteArray, loginReply);
    QFETCH(bool, folderRemembered);
    QFETCH(Visible, shown);
    QFETCH(bool, watching);

    // Registrations are answered at once.
    serveUploads(0);
    answers.append(ScriptedResponse::ok(loginReply));
    QTemporaryDir pictures;
    // One picture is already in the folder before the start.
    writePictures(pictures.path(), 1);
    if (remembered) {
        QSqlQuery query(database.connection());
        QVERIFY(query.exec(QStringLiteral("insert into user (username,password) values "
                                          "('alice','5eb65d433a752f20d1da4eb86c784c8a')")));
    }
    if (folderRemembered)
        UserState::setValue(QStringLiteral("upload/watchedFolder"), pictures.path());
    MessageBoxCloser closer;
    controller = std::make_unique<UIController>(&database, network);
    // The background start tries the remembered login and folder before showing anything.
    controller->start(UIController::StartMode::Background);
    if (remembered)
        QTRY_VERIFY(server->requestCount() >= 1);
    QTRY_COMPARE(visibleWindow(), shown);
    // The main window exists even when no window is shown.
    auto *run = mainWindow()->findChild<Upload2Widget *>()->uploadRun();
    // Watching starts only when both the login and the folder succeed.
    QTRY_COMPARE_WITH_TIMEOUT(run->isWatching(), watching, 10000);
    if (watching) {
        // The picture there before and one written afterwards are both registered.
        QTRY_COMPARE_WITH_TIMEOUT(registrations, 1, 10000);
        // Picture index 1 is written after the watch began.
        writePictures(pictures.path(), 1, 1);
        QTRY_COMPARE_WITH_TIMEOUT(registrations, 2, 20000);
        QCOMPARE(visibleWindow(), Visible::Neither);
        // Stopped, so no watch outlives the test.
        run->stop();
    }
    QTest::qWait(100);
    // 100 ms later the shown window is still the same.
    QCOMPARE(visibleWindow(), shown);
    qunsetenv("http_proxy");
}

int TestUIController::iconWindowsShown()
{
    QProcess search;
    // Lists this process's visible windows by process id, one id per line.
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--pid"), QString::number(QCoreApplication::applicationPid())});
    search.waitForFinished(PROCESS_MS);
    int icons = 0;
    const QStringList ids = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        QProcess geometry;
        // The shell-format output has WIDTH= and HEIGHT= lines, which the loop below reads.
        geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        geometry.waitForFinished(PROCESS_MS);
        QSize size;
        const QStringList lines = QString::fromLatin1(geometry.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("WIDTH=")))
                size.setWidth(line.section(QLatin1Char('='), 1).toInt());
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                size.setHeight(line.section(QLatin1Char('='), 1).toInt());
        }
        // Counted only when both sizes were read and neither exceeds 64. A 22x22 window counts; a
        // 64x65 one does not.
        if (size.isValid() && size.width() <= ICON_MAX && size.height() <= ICON_MAX)
            ++icons;
    }
    return icons;
}

void TestUIController::backgroundStartWaitsForTheTray_data()
{
    // When a tray host starts, if ever; the window expected in the end.
    QTest::addColumn<int>("trayHostAfterMs");
    // -1 means no tray host is started.
    QTest::addColumn<Visible>("shown");

    // Without a tray, the window appears once the wait has passed.
    QTest::newRow("no tray within the wait: the window after it") << -1 << Visible::Main;
    QTest::newRow("a tray during the wait: no window") << TRAY_HOST_AFTER_MS << Visible::Neither;
}

void TestUIController::backgroundStartWaitsForTheTray()
{
    QFETCH(int, trayHostAfterMs);
    QFETCH(Visible, shown);
    // Any value of 0 or more means a host is started.
    const bool trayHost = trayHostAfterMs >= 0;
    // Starting a tray host needs an X display. Other platforms skip the row that starts one.
    if (trayHost && QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("a tray host needs an X display: tst_uicontroller_tray runs this on one");
    // The suite's display has no tray yet (with-tray.sh --no-tray), or none at all.
    QVERIFY(!TrayIcon::isAvailable());

    serveUploads(0);
    QTemporaryDir pictures;
    writePictures(pictures.path(), 1);
    QSqlQuery query(database.connection());
    QVERIFY(query.exec(QStringLiteral("insert into user (username,password) values "
                                      "('alice','5eb65d433a752f20d1da4eb86c784c8a')")));
    UserState::setValue(QStringLiteral("upload/watchedFolder"), pictures.path());
    controller = std::make_unique<UIController>(&database, network);
    // A 2000 ms wait polled every 100 ms.
    controller->setTrayWait(TEST_TRAY_WAIT_MS, TEST_TRAY_POLL_MS);
    // The clock starts before start(), so the elapsed time covers the whole wait.
    QElapsedTimer clock;
    clock.start();
    controller->start(UIController::StartMode::Background);
    TrayIcon *tray = controller->trayIcon();

    if (!trayHost) {
        // A bound of wait plus GIVE_UP_MS, 12000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindow() != Visible::Neither, TEST_TRAY_WAIT_MS + GIVE_UP_MS);
        // The window came no earlier than the full wait.
        QVERIFY2(clock.elapsed() >= TEST_TRAY_WAIT_MS, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(visibleWindow(), shown);
        // The tray icon stays hidden when no tray host exists.
        QVERIFY(!tray->isVisible());
        mainWindow()->findChild<Upload2Widget *>()->uploadRun()->stop();
        qunsetenv("http_proxy");
        return;
    }

    // At 200 ms, still inside the wait, nothing is shown.
    QTest::qWait(trayHostAfterMs);
    QCOMPARE(visibleWindow(), Visible::Neither);
    QVERIFY(!tray->isVisible());
    // trayer as with-tray.sh starts it: a panel at the screen's top right.
    QProcess host;
    host.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                          QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                          QStringLiteral("--height"), QStringLiteral("32"),
                                          QStringLiteral("--transparent"), QStringLiteral("false")});
    QVERIFY(host.waitForStarted(PROCESS_MS));
    // The icon appears once the host runs.
    QTRY_VERIFY_WITH_TIMEOUT(tray->isVisible(), TEST_TRAY_WAIT_MS);
    // It appears before the wait ends, so no window is due.
    QVERIFY2(clock.elapsed() < TEST_TRAY_WAIT_MS, qPrintable(QString::number(clock.elapsed())));
    // Exactly one icon-sized window of this process is on screen.
    QTRY_COMPARE(iconWindowsShown(), 1);
    // The watch goes on in the tray, and past the end of the wait no window comes.
    QTRY_COMPARE_WITH_TIMEOUT(registrations, 1, GIVE_UP_MS);
    // Sleeps to the end of the wait plus three polls. At 500 ms elapsed this is 1500 + 300 = 1800
    // ms.
    QTest::qWait(qMax<qint64>(0, TEST_TRAY_WAIT_MS - clock.elapsed()) + 3 * TEST_TRAY_POLL_MS);
    QCOMPARE(visibleWindow(), shown);
    mainWindow()->findChild<Upload2Widget *>()->uploadRun()->stop();
    // The controller and its icon go before the tray host is stopped.
    controller.reset();
    stopProcess(host, PROCESS_MS);
    qunsetenv("http_proxy");
}

void TestUIController::secondStartShowsTheWindowOfTheFirst()
{
    // A fresh name per run, so another instance's name cannot collide.
    const QString name = QStringLiteral("zamtu-batch-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    SingleInstance first(name);
    // Zero wait: the first claim takes the name.
    QCOMPARE(first.claim(0), SingleInstance::Claim::First);
    startController();
    // Second starts told to the first instance show its window.
    controller->answerSecondStarts(&first);
    logInFirst();
    mainWindow()->hide();
    QCOMPARE(visibleWindow(), Visible::Neither);

    SingleInstance second(name);
    // The second claim waits up to 1000 ms and tells the first instance instead of running.
    QCOMPARE(second.claim(1000), SingleInstance::Claim::Told);
    QTRY_COMPARE(visibleWindow(), Visible::Main);
}

void TestUIController::trayPausesAndResumesTheWatch()
{
    serveUploads(0);
    QTemporaryDir pictures;
    writePictures(pictures.path(), 1);
    startController();
    logInFirst();
    auto *page = mainWindow()->findChild<Upload2Widget *>();
    auto *run = page->uploadRun();
    page->findChild<QLineEdit *>(QStringLiteral("folderEdit"))->setText(pictures.path());
    // Watching keeps the run going after the folder's current pictures.
    page->findChild<QCheckBox *>(QStringLiteral("watchBox"))->setChecked(true);
    page->clickUpload();
    QTRY_VERIFY_WITH_TIMEOUT(run->isWatching(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(registrations, 1, 10000);

    TrayIcon *tray = controller->trayIcon();
    // The tooltip shows the folder with native separators.
    QTRY_VERIFY(tray->toolTip().contains(QStringLiteral("正在监视：") + QDir::toNativeSeparators(pictures.path())));
    QCOMPARE(tray->shownState(), RunMonitor::State::Working);
    auto *pause = tray->menu()->findChild<QAction *>(QStringLiteral("pauseAction"));
    auto *resume = tray->menu()->findChild<QAction *>(QStringLiteral("resumeAction"));
    QCOMPARE(pause->text(), QStringLiteral("暂停"));
    QVERIFY(pause->isVisible() && !resume->isVisible());
    // Pausing until resumed swaps the visible pause and resume actions.
    tray->menu()->findChild<QAction *>(QStringLiteral("pauseUntilResumedAction"))->trigger();
    QVERIFY(run->isPaused());
    QVERIFY(!pause->isVisible());
    QVERIFY(resume->isVisible());
    QCOMPARE(resume->text(), QStringLiteral("继续"));
    QCOMPARE(tray->shownState(), RunMonitor::State::Paused);
    QVERIFY(tray->toolTip().contains(QStringLiteral("已暂停")));

    // A picture that arrives while paused is taken into the run and waits, unsent.
    writePictures(pictures.path(), 1, 1);
    // The new picture joins the run's total.
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().total, 2, 10000);
    // Half a second of waiting: it is still not sent.
    QTest::qWait(500);
    QCOMPARE(run->counters().finished, 1);
    QCOMPARE(registrations, 1);
    QVERIFY(run->isWatching());

    // Resume sends the waiting picture.
    resume->trigger();
    QVERIFY(!run->isPaused());
    QVERIFY(pause->isVisible() && !resume->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(registrations, 2, 20000);
    run->stop();
    qunsetenv("http_proxy");
}

void TestUIController::settledWatchTellsItsUploadsAndFailuresOnce()
{
    // Still called for its proxy setting and its reset of registrations. The handler is replaced
    // below.
    serveUploads(0);
    // The site refuses the second picture's registration.
    server->setHandler([this](const RecordedRequest &request) {
        if (request.target.startsWith("http://img.zamtu.test/"))
            return ScriptedResponse::withStatus(404);
        if (request.method == "POST" && request.target.startsWith("http://zamtu.oss.zamtu.test"))
            return ScriptedResponse::withStatus(204);
        if (request.target.endsWith("f=login"))
            return ScriptedResponse::ok(LOGIN_OK);
        ++registrations;
        // The registration body naming 图片1 is refused with code=7777; all others succeed.
        return ScriptedResponse::ok(QString::fromUtf8(request.body).contains(QStringLiteral("图片1")) ? "code=7777"
                                                                                                     : "code=0000");
    });
    QTemporaryDir pictures;
    writePictures(pictures.path(), 2);
    startController();
    logInFirst();
    RunMonitor *monitor = controller->runMonitor();
    QList<QPair<QString, RunMonitor::Topic>> told;
    QObject scope;
    // scope goes before told, and the connection with it.
    const auto record = [&told](const QString &text, RunMonitor::Topic topic) { told.append({text, topic}); };
    // scope is the connection's context, so the connection ends when scope is destroyed.
    connect(monitor, &RunMonitor::notify, &scope, record); // clazy:exclude=lambda-in-connect
    auto *page = mainWindow()->findChild<Upload2Widget *>();
    page->findChild<QLineEdit *>(QStringLiteral("folderEdit"))->setText(pictures.path());
    page->findChild<QCheckBox *>(QStringLiteral("watchBox"))->setChecked(true);
    page->clickUpload();

    // Two notices once the watch settles: one upload and one failure.
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 20000);
    QCOMPARE(told.at(0).first, QStringLiteral("已上传 1 张图片"));
    QCOMPARE(told.at(0).second, RunMonitor::Topic::Uploaded);
    QCOMPARE(told.at(1).first, QStringLiteral("1 张图片上传失败"));
    QCOMPARE(told.at(1).second, RunMonitor::Topic::Failed);
    // A failure leaves the monitor in Trouble.
    QCOMPARE(monitor->state(), RunMonitor::State::Trouble);
    // Looking at the window: the failure is known, the watch goes on.
    controller->showWindow();
    QCOMPARE(monitor->state(), RunMonitor::State::Working);
    QTest::qWait(200);
    // 200 ms later no further notices have come, so each is told once.
    QCOMPARE(told.size(), 2);
    page->uploadRun()->stop();
    qunsetenv("http_proxy");
}

void TestUIController::meteredConnectionHoldsTheWatchAndIsToldOnce()
{
    serveUploads(0);
    QTemporaryDir pictures;
    writePictures(pictures.path(), 1);
    startController();
    logInFirst();
    RunMonitor *monitor = controller->runMonitor();
    QStringList told;
    QObject scope;
    // scope goes before told, and the connection with it.
    const auto record = [&told](const QString &text, RunMonitor::Topic topic) {
        // Only metered notices are kept.
        if (topic == RunMonitor::Topic::Metered)
            told.append(text);
    };
    connect(monitor, &RunMonitor::notify, &scope, record); // clazy:exclude=lambda-in-connect
    auto *page = mainWindow()->findChild<Upload2Widget *>();
    auto *run = page->uploadRun();
    page->findChild<QLineEdit *>(QStringLiteral("folderEdit"))->setText(pictures.path());
    page->findChild<QCheckBox *>(QStringLiteral("watchBox"))->setChecked(true);
    page->clickUpload();
    QTRY_COMPARE_WITH_TIMEOUT(registrations, 1, 10000);

    // What the system tells, as its backend would.
    auto *metered = controller->findChild<MeteredNetwork *>();
    QVERIFY(metered);
    // The pause takes effect before setMetered returns, with no wait.
    metered->setMetered(true);
    QVERIFY(run->isPaused());
    TrayIcon *tray = controller->trayIcon();
    QCOMPARE(tray->shownState(), RunMonitor::State::Paused);
    QVERIFY(tray->toolTip().contains(QStringLiteral("已暂停：按流量计费的网络")));
    // The page's status label gives the same reason as the tooltip.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), QStringLiteral("已暂停：按流量计费的网络"));
    QCOMPARE(told, QStringList{QStringLiteral("已暂停：按流量计费的网络")});
    writePictures(pictures.path(), 1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().total, 2, 10000);
    // The new picture is counted but not registered while metered.
    QCOMPARE(registrations, 1);

    // Unmetered, then metered again within the hour: said once.
    metered->setMetered(false);
    // Unmetered, the held picture is registered.
    QTRY_COMPARE_WITH_TIMEOUT(registrations, 2, 10000);
    QCOMPARE(tray->shownState(), RunMonitor::State::Working);
    QVERIFY(!tray->toolTip().contains(QStringLiteral("已暂停")));
    metered->setMetered(true);
    QCOMPARE(tray->shownState(), RunMonitor::State::Paused);
    // Metered again pauses, but no second notice is told.
    QCOMPARE(told.size(), 1);
    // Cleared before stopping, so the run does not end paused.
    metered->setMetered(false);
    run->stop();
    qunsetenv("http_proxy");
}

QTEST_MAIN(TestUIController)
#include "tst_uicontroller.moc"
