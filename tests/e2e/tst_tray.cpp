// The real program in the tray of a real tray host: trayer on an Xvfb
// display, both started by with-tray.sh around this suite. The program runs
// against the real stand-in, started at login (--background) with the demo
// account remembered and a folder watched before; what it does lands in the
// stand-in's registrations. No hooks inside the program: windows are found
// and clicked with xdotool, closed with WM_DELETE_WINDOW as a window
// manager's close button does. A screenshot of the tray menu is kept in
// screenshots/ beside this executable.
#include "childprocess.h"
#include "testsupport.h"
#include "x11close.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QString TOOL = QStringLiteral(ZAMTU_BATCH_EXECUTABLE);
const QString SERVER = QStringLiteral(ZAMTU_SERVER_EXECUTABLE);
const QString TOOL_NAME = QStringLiteral("zamtu-batch");
const QString MAIN_TITLE = QStringLiteral("Zamtu批量下载工具");
const QString QUESTION_TITLE = QStringLiteral("提示");
const QString FIRST = QStringLiteral("红烧排骨.jpg");
const QString SECOND = QStringLiteral("清蒸鲈鱼.PNG");
const QString THIRD = QStringLiteral("西湖牛肉羹.jpeg");
const QString FOURTH = QStringLiteral("酸辣汤.Gif");
// How long a paused watch is watched sending nothing.
const int HELD_MS = 6000;
const int MENU_ATTEMPTS = 4;
const int MENU_WAIT_MS = 3000;
// The tray's icon is small; every window of the program larger than this is one a member would see.
const int ICON_MAX = 64;
// How long the program shows a notification's balloon before it closes it
// (TrayIcon's MESSAGE_MS).
const int BALLOON_MS = 10000;
// A balloon says what it is (Qt's tray menu only that it is a normal window).
const QString BALLOON_TYPE = QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP");
// Below the menu's lower edge, into its last entry.
const int LAST_ENTRY_FROM_BOTTOM = 12;
// with-tray.sh's screen.
const int SCREEN_WIDTH = 1280;
const int START_MS = 15000;
const int WINDOW_MS = 15000;
const int REGISTER_MS = 60000;
const int COMMAND_MS = 15000;
const int SECOND_START_MS = 1000;
const int POLL_MS = 100;
const int REGISTER_POLL_MS = 1000;

} // namespace

class TestTray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Run in this order: each goes on from where the last one left the program.
    void startAtLoginResumesTheWatchInTheTrayWithoutAWindow();
    void secondStartShowsTheFirstWindowAndEnds();
    void closingTheWindowDuringAWatchKeepsTheProgramAndTheWatch();
    void quitFromTheTrayMenuAsksAndLeavesTheQueueFinal();
    void pauseForAnHourHoldsAcrossARestartUntilResumed();

private:
    QProcessEnvironment toolEnvironment() const;
    QString xdotool(const QStringList &arguments) const;
    // Visible windows of the program: id -> size.
    QMap<QString, QSize> visibleWindows() const;
    // The visible windows a member works in ("title WxH"), not the tray's
    // icon, a notification balloon or a menu.
    QStringList memberWindows() const;
    QString windowNamed(const QString &title) const;
    // The program's visible windows of an EWMH type (_NET_WM_WINDOW_TYPE_*).
    QStringList windowsOfType(const QString &type) const;
    QString waitForWindow(const QString &title) const;
    QStringList registeredNames() const;
    // Waits, looking once a second (each look reads the stand-in's store), until
    // the registered names are expected.
    bool waitForRegistered(QStringList expected) const;
    void addPicture(const QString &name);
    void screenshot(const QString &name, const QRect &area) const;
    // Right-clicks the tray icon once no balloon shows; false when no menu opened.
    bool openTrayMenu();
    // Opens the tray's menu and types keys in it until done() holds.
    bool chooseFromTrayMenu(const QStringList &keys, const std::function<bool()> &done);
    // Starts the program at login again and waits for its icon.
    bool startInTheBackground();
    QString pausedUntil() const;

    QTemporaryDir work;
    QString display;
    QString screenshotDir;
    QProcess server;
    QProcess tool;
    QString toolDir;
    QString serverData;
    QString watched;
};

void TestTray::initTestCase()
{
    display = qEnvironmentVariable("DISPLAY");
    QVERIFY2(!display.isEmpty(), "run through with-tray.sh, which starts Xvfb and trayer");
    for (const char *program : {"xdotool", "import", "xprop", "xwininfo"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty(), program);
    QVERIFY(work.isValid());
    screenshotDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
    QDir(screenshotDir).removeRecursively();
    QVERIFY(QDir().mkpath(screenshotDir));

    serverData = work.filePath(QStringLiteral("server"));
    const quint16 port = startStandInServer(server, SERVER, serverData, {}, START_MS);
    QVERIFY(port != 0);

    // A copy of the program with its config.ini, a home of its own.
    toolDir = work.filePath(QStringLiteral("tool"));
    QVERIFY(QDir().mkpath(toolDir));
    QVERIFY(QFile::copy(TOOL, QDir(toolDir).filePath(TOOL_NAME)));
    QFile config(QDir(toolDir).filePath(QStringLiteral("config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[Server]\ndomain=http://www.zamtu.test\n");
    config.close();
    for (const char *folder : {"home/.config", "runtime", "watched"})
        QVERIFY(QDir().mkpath(work.filePath(QString::fromLatin1(folder))));
    QFile::setPermissions(work.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    watched = work.filePath(QStringLiteral("watched"));
    addPicture(FIRST);

    // The member logged in once and watched the folder, then set the start at login.
    QProcess login;
    login.setProcessEnvironment(toolEnvironment());
    login.setWorkingDirectory(toolDir);
    login.start(QDir(toolDir).filePath(TOOL_NAME), {QStringLiteral("login"), QStringLiteral("demo")});
    QVERIFY(login.waitForStarted(START_MS));
    login.write("zamtu2026\n");
    login.closeWriteChannel();
    QVERIFY(login.waitForFinished(COMMAND_MS));
    QCOMPARE(login.exitCode(), 0);
    QSettings state(work.filePath(QStringLiteral("home/.config/zamtu-batch/state.ini")), QSettings::IniFormat);
    state.setValue(QStringLiteral("upload/watchedFolder"), watched);
    state.sync();

    tool.setProcessEnvironment(toolEnvironment());
    tool.setWorkingDirectory(toolDir);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setStandardOutputFile(work.filePath(QStringLiteral("tool.log")));
}

void TestTray::cleanupTestCase()
{
    stopProcess(tool, COMMAND_MS);
    stopProcess(server, COMMAND_MS);
    // The program's own lines, for a failure's story.
    QFile::remove(QDir(screenshotDir).filePath(QStringLiteral("tool.log")));
    QFile::copy(work.filePath(QStringLiteral("tool.log")), QDir(screenshotDir).filePath(QStringLiteral("tool.log")));
    qInfo().noquote() << "Screenshots:" << screenshotDir;
}

QProcessEnvironment TestTray::toolEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "no_proxy", "NO_PROXY", "XDG_DATA_HOME",
                             "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("home/.config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("http_proxy"),
                       QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(readFile(serverData + QStringLiteral(".port")).trimmed()));
    return environment;
}

QString TestTray::xdotool(const QStringList &arguments) const
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(COMMAND_MS);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QMap<QString, QSize> TestTray::visibleWindows() const
{
    QMap<QString, QSize> windows;
    const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--classname"), TOOL_NAME})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        // "WIDTH=..\nHEIGHT=.." among the shell lines.
        const QStringList lines = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                      .split(QLatin1Char('\n'));
        QSize size;
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("WIDTH=")))
                size.setWidth(line.section(QLatin1Char('='), 1).toInt());
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                size.setHeight(line.section(QLatin1Char('='), 1).toInt());
        }
        windows.insert(id, size);
    }
    return windows;
}

QStringList TestTray::memberWindows() const
{
    QStringList names;
    const QMap<QString, QSize> windows = visibleWindows();
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        // The icon is embedded in the tray; balloons and menus place
        // themselves (override-redirect), as no window a member works in does.
        if (it->width() <= ICON_MAX && it->height() <= ICON_MAX)
            continue;
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), it.key(), QStringLiteral("-all")});
        xwininfo.waitForFinished(COMMAND_MS);
        if (xwininfo.readAllStandardOutput().contains("Override Redirect State: yes"))
            continue;
        names.append(xdotool({QStringLiteral("getwindowname"), it.key()}) + QStringLiteral(" %1x%2").arg(it->width()).arg(it->height()));
    }
    return names;
}

QString TestTray::windowNamed(const QString &title) const
{
    const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--classname"), TOOL_NAME})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        if (xdotool({QStringLiteral("getwindowname"), id}) == title)
            return id;
    }
    return {};
}

QStringList TestTray::windowsOfType(const QString &type) const
{
    QStringList found;
    const QStringList ids = visibleWindows().keys();
    for (const QString &id : ids) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")});
        xprop.waitForFinished(COMMAND_MS);
        // "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_TOOLTIP, ..."
        const QStringList types = QString::fromLatin1(xprop.readAllStandardOutput()).section(QLatin1Char('='), 1).split(QLatin1Char(','));
        for (const QString &each : types) {
            if (each.trimmed() == type)
                found.append(id);
        }
    }
    return found;
}

QString TestTray::waitForWindow(const QString &title) const
{
    QElapsedTimer clock;
    clock.start();
    QString id;
    while ((id = windowNamed(title)).isEmpty() && clock.elapsed() < WINDOW_MS)
        QTest::qWait(POLL_MS);
    return id;
}

QStringList TestTray::registeredNames() const
{
    QProcess list;
    list.start(SERVER, {QStringLiteral("--data"), serverData, QStringLiteral("list-registrations")});
    list.waitForFinished(COMMAND_MS);
    QStringList names;
    const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        names.append(line.section(QLatin1Char('\t'), 2, 2));
    names.sort();
    return names;
}

bool TestTray::waitForRegistered(QStringList expected) const
{
    expected.sort();
    QElapsedTimer clock;
    clock.start();
    QStringList names;
    while ((names = registeredNames()) != expected && clock.elapsed() < REGISTER_MS)
        QTest::qWait(REGISTER_POLL_MS);
    if (names != expected)
        qWarning().noquote() << "Registered:" << names.join(QLatin1String(", "));
    return names == expected;
}

void TestTray::addPicture(const QString &name)
{
    const QDir samples(serverData + QStringLiteral("/samples"));
    const QString source = QFile::exists(samples.filePath(name)) ? samples.filePath(name)
                                                                 : samples.filePath(QStringLiteral("汤品/") + name);
    // Copied beside, then renamed in: the watch sees the whole file at once.
    const QString partial = QDir(work.path()).filePath(name);
    QVERIFY(QFile::copy(source, partial));
    QVERIFY(QFile::rename(partial, QDir(watched).filePath(name)));
}

void TestTray::screenshot(const QString &name, const QRect &area) const
{
    QProcess process;
    QStringList arguments{QStringLiteral("-window"), QStringLiteral("root")};
    if (area.isValid())
        arguments << QStringLiteral("-crop")
                  << QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    process.start(QStringLiteral("import"), arguments << QDir(screenshotDir).filePath(name + QStringLiteral(".png")));
    process.waitForFinished(COMMAND_MS);
}

void TestTray::startAtLoginResumesTheWatchInTheTrayWithoutAWindow()
{
    tool.setProgram(QDir(toolDir).filePath(TOOL_NAME));
    tool.setArguments({QStringLiteral("--background")});
    tool.start();
    QVERIFY(tool.waitForStarted(START_MS));
    QVERIFY(waitForRegistered({FIRST}));

    // On the screen: its icon inside the tray (and perhaps a notification), no window.
    QCOMPARE(memberWindows().join(QLatin1String(", ")), QString());
    bool icon = false;
    const QMap<QString, QSize> windows = visibleWindows();
    for (const QSize &size : windows)
        icon = icon || (size.width() <= ICON_MAX && size.height() <= ICON_MAX);
    QVERIFY2(icon, "no tray icon");

    addPicture(SECOND);
    QVERIFY(waitForRegistered({FIRST, SECOND}));
    QCOMPARE(memberWindows().join(QLatin1String(", ")), QString());
}

void TestTray::secondStartShowsTheFirstWindowAndEnds()
{
    QProcess second;
    second.setProcessEnvironment(toolEnvironment());
    second.setWorkingDirectory(toolDir);
    QElapsedTimer clock;
    clock.start();
    second.start(QDir(toolDir).filePath(TOOL_NAME), QStringList());
    QVERIFY(second.waitForFinished(SECOND_START_MS * 5));
    QVERIFY2(clock.elapsed() < SECOND_START_MS, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!waitForWindow(MAIN_TITLE).isEmpty());
    QCOMPARE(tool.state(), QProcess::Running);
}

void TestTray::closingTheWindowDuringAWatchKeepsTheProgramAndTheWatch()
{
    const QString window = windowNamed(MAIN_TITLE);
    QVERIFY(!window.isEmpty());
    QVERIFY(askX11WindowToClose(display.toLocal8Bit().constData(), window.toULong()));
    QTRY_COMPARE_WITH_TIMEOUT(windowNamed(MAIN_TITLE), QString(), WINDOW_MS);
    // Hidden, not asked about: no question box.
    QCOMPARE(windowNamed(QUESTION_TITLE), QString());
    QCOMPARE(tool.state(), QProcess::Running);

    addPicture(THIRD);
    QVERIFY(waitForRegistered({FIRST, SECOND, THIRD}));
    QCOMPARE(tool.state(), QProcess::Running);
}

void TestTray::quitFromTheTrayMenuAsksAndLeavesTheQueueFinal()
{
    // The icon is the one small window of the program: open its menu.
    QString icon;
    const QMap<QString, QSize> windows = visibleWindows();
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        if (it->width() <= ICON_MAX && it->height() <= ICON_MAX)
            icon = it.key();
    }
    QVERIFY(!icon.isEmpty());
    // A click while a notification's balloon shows counts as a click on the
    // notification, which shows the window: wait for the balloon's own end
    // (that of the window closed before), which it comes to by itself.
    QTRY_COMPARE_WITH_TIMEOUT(windowsOfType(BALLOON_TYPE), QStringList(), BALLOON_MS + WINDOW_MS);
    QCOMPARE(visibleWindows().keys(), QStringList{icon});
    // The menu is the window that opens at the click, and no balloon.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("5"), QStringLiteral("5"),
             QStringLiteral("click"), QStringLiteral("3")});
    QStringList menus;
    QTRY_VERIFY_WITH_TIMEOUT(!(menus = [&] {
                                 QStringList opened = visibleWindows().keys();
                                 opened.removeAll(icon);
                                 const QStringList balloons = windowsOfType(BALLOON_TYPE);
                                 for (const QString &balloon : balloons)
                                     opened.removeAll(balloon);
                                 return opened;
                             }()).isEmpty(),
                             WINDOW_MS);
    const QString menu = menus.constFirst();
    QString x, y;
    for (const QString &line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), menu}).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("X=")))
            x = line.mid(2);
        else if (line.startsWith(QLatin1String("Y=")))
            y = line.mid(2);
    }
    const QSize size = visibleWindows().value(menu);
    // The menu with the tray at the screen's top right corner, for docs/desktop.md.
    const int left = qMax(0, x.toInt() - 20);
    screenshot(QStringLiteral("tray-menu"), QRect(left, 0, SCREEN_WIDTH - left, y.toInt() + size.height() + 10));

    // 退出 is the last entry; a watch is under way, so the program asks first.
    // Clicked, not chosen by keys: keys typed before the menu holds the
    // keyboard would go nowhere, a click lands on the window under it.
    xdotool({QStringLiteral("mousemove"), QString::number(x.toInt() + size.width() / 2),
             QString::number(y.toInt() + size.height() - LAST_ENTRY_FROM_BOTTOM), QStringLiteral("click"),
             QStringLiteral("1")});
    const QString question = waitForWindow(QUESTION_TITLE);
    QVERIFY(!question.isEmpty());
    QCOMPARE(tool.state(), QProcess::Running);
    screenshot(QStringLiteral("quit-question"), QRect());
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question});
    xdotool({QStringLiteral("key"), QStringLiteral("alt+y")});
    QVERIFY(tool.waitForFinished(COMMAND_MS));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);

    // Nothing left half-way in the queue: every picture has its final state.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tray"));
        db.setDatabaseName(QDir(toolDir).filePath(QStringLiteral("data/zam.dat")));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("select name, status from image")));
        QStringList rows;
        while (query.next())
            rows.append(query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString());
        rows.sort();
        QStringList expected{FIRST + QStringLiteral(" 上传成功"), SECOND + QStringLiteral(" 上传成功"),
                             THIRD + QStringLiteral(" 上传成功")};
        expected.sort();
        QCOMPARE(rows, expected);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tray"));
}

bool TestTray::openTrayMenu()
{
    QString icon;
    QElapsedTimer clock;
    clock.start();
    // A click while a notification's balloon shows counts as a click on it: wait until none shows.
    while (clock.elapsed() < WINDOW_MS) {
        const QMap<QString, QSize> windows = visibleWindows();
        icon.clear();
        for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
            if (it->width() <= ICON_MAX && it->height() <= ICON_MAX)
                icon = it.key();
        }
        if (!icon.isEmpty() && windows.size() == 1)
            break;
        QTest::qWait(POLL_MS);
    }
    if (icon.isEmpty()) {
        qWarning().noquote() << "No tray icon; the program's windows:" << visibleWindows();
        return false;
    }
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("5"), QStringLiteral("5"),
             QStringLiteral("click"), QStringLiteral("3")});
    clock.restart();
    while (visibleWindows().size() < 2 && clock.elapsed() < WINDOW_MS)
        QTest::qWait(POLL_MS);
    if (visibleWindows().size() >= 2)
        return true;
    qWarning().noquote() << "No menu; the program's windows:" << memberWindows().join(QLatin1String(", "))
                         << visibleWindows();
    return false;
}

bool TestTray::chooseFromTrayMenu(const QStringList &keys, const std::function<bool()> &done)
{
    // A balloon that shows at the moment of the click (the keychain's word,
    // which bypasses the notifications' setting) takes it: try again.
    for (int attempt = 0; attempt < MENU_ATTEMPTS; ++attempt) {
        if (openTrayMenu()) {
            xdotool(QStringList{QStringLiteral("key")} + keys);
            QElapsedTimer clock;
            clock.start();
            while (!done() && clock.elapsed() < MENU_WAIT_MS)
                QTest::qWait(POLL_MS);
            if (done())
                return true;
        }
        xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape")});
    }
    return false;
}

bool TestTray::startInTheBackground()
{
    tool.setStandardOutputFile(work.filePath(QStringLiteral("tool.log")), QIODevice::Append);
    tool.start(QDir(toolDir).filePath(TOOL_NAME), {QStringLiteral("--background")});
    if (!tool.waitForStarted(START_MS))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < WINDOW_MS) {
        const QMap<QString, QSize> windows = visibleWindows();
        for (const QSize &size : windows) {
            if (size.width() <= ICON_MAX && size.height() <= ICON_MAX)
                return true;
        }
        QTest::qWait(POLL_MS);
    }
    return false;
}

QString TestTray::pausedUntil() const
{
    const QSettings state(work.filePath(QStringLiteral("home/.config/zamtu-batch/state.ini")), QSettings::IniFormat);
    return state.value(QStringLiteral("Network/pausedUntil")).toString();
}

void TestTray::pauseForAnHourHoldsAcrossARestartUntilResumed()
{
    stopProcess(tool, COMMAND_MS);
    {
        // No notification's balloon to take the clicks meant for the icon.
        QSettings state(work.filePath(QStringLiteral("home/.config/zamtu-batch/state.ini")), QSettings::IniFormat);
        state.setValue(QStringLiteral("desktop/notifications"), false);
    }
    // The watch is under way once the folder's pictures are registered: 暂停 is offered then.
    QStringList inFolder = QDir(watched).entryList(QDir::Files);
    inFolder.sort();
    QVERIFY(startInTheBackground());
    QVERIFY(waitForRegistered(inFolder));
    // 显示主窗口, then 暂停 and its menu: 30 分钟, 1 小时.
    QVERIFY(chooseFromTrayMenu({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right"),
                                QStringLiteral("Down"), QStringLiteral("Return")},
                               [this] { return !pausedUntil().isEmpty(); }));
    const QDateTime until = QDateTime::fromString(pausedUntil(), Qt::ISODate);
    const qint64 ahead = QDateTime::currentDateTimeUtc().secsTo(until);
    QVERIFY2(ahead > 3500 && ahead <= 3600, qPrintable(pausedUntil()));

    // The program ends and starts at login again: still paused, nothing sent.
    addPicture(FOURTH);
    QTest::qWait(HELD_MS);
    stopProcess(tool, COMMAND_MS);
    QVERIFY(startInTheBackground());
    QTest::qWait(HELD_MS);
    QCOMPARE(registeredNames(), inFolder);
    QCOMPARE(pausedUntil(), until.toString(Qt::ISODate));

    // 继续 takes the place of 暂停: the picture goes at once.
    QVERIFY(chooseFromTrayMenu({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")},
                               [this] { return pausedUntil().isEmpty(); }));
    QVERIFY(waitForRegistered(inFolder << FOURTH));
    QCOMPARE(pausedUntil(), QString());
    stopProcess(tool, COMMAND_MS);
}

QTEST_GUILESS_MAIN(TestTray)
#include "tst_tray.moc"
