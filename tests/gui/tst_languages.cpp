#include "base/uilanguage.h"
#include "base/userstate.h"
#include "desktop/translations.h"
#include "gui/historywindow.h"
#include "gui/loginwidget.h"
#include "gui/mainwindow.h"
#include "gui/settingsdialog.h"
#include "gui/tray/notificationpolicy.h"
#include "gui/tray/trayicon.h"
#include "gui/uicontroller.h"
#include "net/networksetup.h"
#include "store/database.h"
#include "store/history.h"
#include "apptesthelpers.h"
#include "picturefiles.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <memory>

namespace {

const QByteArray LOGIN_OK = "code=0000&token=tok";
const QByteArray WRONG_PASSWORD = "code=1002";
// Two rows with no picture to fetch: the page shows their statuses.
const QByteArray NUMBER_ANSWER = "code=0000&category0=主食&name0=米饭&md50=MIAN"
                                 "&category1=点心&name1=包子&md51=NO_IMAGE";
const char NUMBER[] = "D1";
// A picture whose name the rules take, too small for them; and one whose name they refuse.
const char SMALL_PICTURE[] = "小图.png";
const char LATIN_PICTURE[] = "latin.png";
const int SMALL_SIDE = 100;
const int PROCESS_MS = 10000;

// What the member reads in each language, for the widgets looked at by name.
struct Expected
{
    QString loginButton;
    QString uploadTab;
    QString downloadTab;
    QString settingsTitle;
    QString showWindow;
    QString wrongPassword;
    QString ok;
    QString restartNote;
    QString mian;
};

Expected expectedIn(UiLanguage language)
{
    switch (language) {
    case UiLanguage::English:
        return {QStringLiteral("Log in"),    QStringLiteral("Upload pictures"), QStringLiteral("Download pictures"),
                QStringLiteral("Settings"),  QStringLiteral("Show window"),     QStringLiteral("Wrong password"),
                QStringLiteral("OK"),        QStringLiteral("Restart the program to use this language"),
                QStringLiteral("No picture needed")};
    case UiLanguage::TraditionalChinese:
        return {QStringLiteral("登入"),      QStringLiteral("上傳圖片"),   QStringLiteral("下載圖片"),
                QStringLiteral("設定"),      QStringLiteral("顯示主視窗"), QStringLiteral("密碼不正確"),
                QStringLiteral("確定"),      QStringLiteral("重新啟動程式後即使用此語言"), QStringLiteral("免圖")};
    case UiLanguage::System:
    case UiLanguage::SimplifiedChinese:
        break;
    }
    return {QStringLiteral("登录"),      QStringLiteral("上传图片"),   QStringLiteral("下载图片"),
            QStringLiteral("设置"),      QStringLiteral("显示主窗口"), QStringLiteral("密码不正确"),
            QStringLiteral("确定"),      QStringLiteral("重新启动程序后使用此语言"), QStringLiteral("免图")};
}

// The tray icon's menu: a window of its own, never shown here.
QMenu *trayMenu()
{
    const QList<QWidget *> widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->objectName() == QLatin1String("trayMenu"))
            return menu;
    }
    return nullptr;
}

// Han characters and the full-width punctuation written with them.
bool isChinese(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF)
        || (u >= 0xFF00 && u <= 0xFFEF);
}

// Every name and value assistive technology reads under interface, the
// hidden parts left out.
void collectAccessibleTexts(QAccessibleInterface *interface, QStringList &texts)
{
    if (!interface || interface->state().invisible)
        return;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value}) {
        const QString text = interface->text(kind);
        if (!text.trimmed().isEmpty())
            texts.append(text);
    }
    for (int i = 0; i < interface->childCount(); ++i)
        collectAccessibleTexts(interface->child(i), texts);
}

} // namespace

Q_DECLARE_METATYPE(UiLanguage)

// The window in the language its environment names (the suite runs under
// LANGUAGE=en and LANGUAGE=zh_TW), as main() chooses it: the login page and
// a box, both tabs after a run each, the settings, the history and the tray
// menu show the catalogue's texts; nothing Chinese is left in English but
// file names and the site's data, nothing Simplified in Traditional Chinese.
class TestLanguages : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void theWindowShowsTheCataloguesTexts();
    void everyTextOfTheWindowIsInTheLanguage();
    void choosingAnotherLanguageSaysItAppliesAtTheNextStart();

private:
    void startController();
    void logIn(const QByteArray &answer);
    LoginWidget *loginPage() const { return findTopLevel<LoginWidget>(); }
    MainWindow *mainWindow() const { return findTopLevel<MainWindow>(); }
    // What the window shows after an upload and a download, and with the
    // history open: every text a member reads, the tray's included.
    void collectTextsAfterRuns(QStringList &texts);
    // The texts with the names of files and the site's data taken out.
    QStringList withoutData(const QStringList &texts) const;
    // The texts that still hold a Simplified character: OpenCC's
    // Simplified-to-Taiwan conversion changes them.
    static QStringList simplifiedTexts(const QStringList &texts);

    UiLanguage language = UiLanguage::SimplifiedChinese;
    QTemporaryDir dataDir;
    QTemporaryDir files;
    Database database;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<UIController> controller;
    QByteArray loginAnswer = LOGIN_OK;
};

void TestLanguages::initTestCase()
{
    // As main() does for a member who has not chosen: the system's language.
    forgetUserState();
    language = Translations::install(qApp, UiLanguages::remembered()).language;
    QVERIFY2(language != UiLanguage::SimplifiedChinese, "run with LANGUAGE=en or LANGUAGE=zh_TW");
    QVERIFY(dataDir.isValid() && files.isValid());
    QVERIFY(database.open(dataDir.path()));
}

void TestLanguages::init()
{
    forgetUserState();
    // No remembered account: each test logs in on the page.
    QSqlQuery query(database.connection());
    QVERIFY(query.exec(QStringLiteral("delete from user")));
    server = std::make_unique<TestHttpServer>();
    server->setHandler([this](const RecordedRequest &request) {
        return ScriptedResponse::ok(request.target.contains("f=download") ? NUMBER_ANSWER : loginAnswer);
    });
    writeSiteConfig(server->baseUrl());
}

void TestLanguages::cleanup()
{
    controller.reset();
    server.reset();
    for (QMessageBox *box : visibleMessageBoxes())
        box->close();
}

void TestLanguages::startController()
{
    controller = std::make_unique<UIController>(&database, network);
    controller->start();
    QVERIFY(QTest::qWaitForWindowExposed(loginPage()));
}

void TestLanguages::logIn(const QByteArray &answer)
{
    loginAnswer = answer;
    loginPage()->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText(QStringLiteral("demo"));
    loginPage()->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("secret"));
    loginPage()->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
}

void TestLanguages::theWindowShowsTheCataloguesTexts()
{
    const Expected expected = expectedIn(language);
    startController();
    QCOMPARE(loginPage()->findChild<QPushButton *>(QStringLiteral("loginButton"))->text(), expected.loginButton);

    // A box: the site's refusal in the catalogue's words, Qt's own button in Qt's.
    logIn(WRONG_PASSWORD);
    QTRY_COMPARE(visibleMessageBoxes().size(), 1);
    QMessageBox *box = visibleMessageBoxes().constFirst();
    QCOMPARE(box->text(), expected.wrongPassword);
    QCOMPARE(box->buttons().constFirst()->text(), expected.ok);
    box->buttons().constFirst()->click();

    logIn(LOGIN_OK);
    QTRY_VERIFY(mainWindow() && mainWindow()->isVisible());
    auto *tabs = mainWindow()->findChild<QTabWidget *>();
    QCOMPARE(tabs->tabText(0), expected.uploadTab);
    QCOMPARE(tabs->tabText(1), expected.downloadTab);
    QCOMPARE(mainWindow()->findChild<QAction *>(QStringLiteral("settingsAction"))->text(), expected.settingsTitle);

    QMenu *menu = trayMenu();
    QVERIFY(menu);
    QCOMPARE(menu->findChild<QAction *>(QStringLiteral("showWindowAction"))->text(), expected.showWindow);

    SettingsDialog dialog(network);
    QCOMPARE(dialog.windowTitle(), expected.settingsTitle);
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("settingsButtons"));
    QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), expected.ok);
}

void TestLanguages::collectTextsAfterRuns(QStringList &texts)
{
    const QString folder = files.filePath(QStringLiteral("pictures"));
    writePicture(folder + QLatin1Char('/') + QLatin1String(SMALL_PICTURE), SMALL_SIDE, SMALL_SIDE);
    writePicture(folder + QLatin1Char('/') + QLatin1String(LATIN_PICTURE), SMALL_SIDE, SMALL_SIDE);
    const QString downloads = files.filePath(QStringLiteral("downloads"));
    QDir().mkpath(downloads);
    UserState::setValue(QStringLiteral("upload/folder"), folder);
    // Rows the runs would leave in the history, each with its status and reason as kept.
    History history(database);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    history.add({now, HistoryJob::Upload, QStringLiteral("demo"), folder + QStringLiteral("/a.png"),
                 folder + QStringLiteral("/a.png"), QString(), QStringLiteral("OSS失败"), QStringLiteral("超时"), true});
    history.add({now, HistoryJob::Upload, QStringLiteral("demo"), folder + QStringLiteral("/b.png"),
                 folder + QStringLiteral("/b.png"), QString(), QStringLiteral("登记失败"), QStringLiteral("站点无响应"),
                 true});
    history.add({now, HistoryJob::Download, QStringLiteral("demo"), QStringLiteral("主食/米饭"), QString(),
                 QString(), QStringLiteral("下载失败"), QStringLiteral("HTTP 404"), true});

    startController();
    logIn(LOGIN_OK);
    QTRY_VERIFY(mainWindow() && mainWindow()->isVisible());
    MainWindow *window = mainWindow();
    auto *tabs = window->findChild<QTabWidget *>();

    QWidget *upload = tabs->widget(0);
    upload->findChild<QPushButton *>(QStringLiteral("startButton"))->click();
    auto *leftOut = upload->findChild<QPushButton *>(QStringLiteral("leftOutButton"));
    QTRY_VERIFY_WITH_TIMEOUT(leftOut->isEnabled() && upload->findChild<QPushButton *>(QStringLiteral("exportButton"))->isEnabled(),
                             PROCESS_MS);
    leftOut->click();
    QWidget *leftOutDialog = nullptr;
    QTRY_VERIFY((leftOutDialog = window->findChild<QWidget *>(QStringLiteral("leftOutDialog"))) != nullptr);
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(leftOutDialog), texts);
    leftOutDialog->close();
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(window), texts);

    tabs->setCurrentIndex(1);
    QWidget *download = tabs->widget(1);
    download->findChild<QLineEdit *>(QStringLiteral("numberEdit"))->setText(QLatin1String(NUMBER));
    download->findChild<QLineEdit *>(QStringLiteral("dirEdit"))->setText(downloads);
    download->findChild<QPushButton *>(QStringLiteral("startButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(download->findChild<QPushButton *>(QStringLiteral("exportButton"))->isEnabled(), PROCESS_MS);
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(window), texts);

    window->findChild<QAction *>(QStringLiteral("historyAction"))->trigger();
    auto *historyWindow = window->findChild<HistoryWindow *>();
    QTRY_VERIFY(historyWindow && historyWindow->isVisible());
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(historyWindow), texts);

    SettingsDialog settings(network);
    NotificationPolicy policy;
    settings.addDesktopOptions(&policy, nullptr);
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(&settings), texts);

    // The tray's menu and tooltip are read though no tray shows them here.
    const QList<QAction *> actions = trayMenu()->actions();
    for (const QAction *action : actions)
        texts.append(action->text());
    texts.append(controller->findChild<TrayIcon *>()->toolTip());
}

QStringList TestLanguages::withoutData(const QStringList &texts) const
{
    // File names, the site's categories and dishes, and each language's own name.
    const QStringList data{QLatin1String(SMALL_PICTURE), QStringLiteral("主食"), QStringLiteral("米饭"),
                           QStringLiteral("点心"),        QStringLiteral("包子"), QStringLiteral("简体中文"),
                           QStringLiteral("繁體中文")};
    QStringList left;
    for (QString text : texts) {
        for (const QString &name : data)
            text.remove(name);
        left.append(text);
    }
    return left;
}

QStringList TestLanguages::simplifiedTexts(const QStringList &texts)
{
    QProcess opencc;
    opencc.start(QStringLiteral(ZAMTU_OPENCC), {QStringLiteral("-c"), QStringLiteral("s2tw")});
    QStringList lines;
    for (const QString &text : texts)
        lines.append(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator));
    opencc.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    opencc.closeWriteChannel();
    if (!opencc.waitForFinished(PROCESS_MS))
        return {QStringLiteral("opencc did not finish")};
    const QStringList converted = QString::fromUtf8(opencc.readAllStandardOutput()).split(QLatin1Char('\n'));
    QStringList changed;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i >= converted.size() || converted.at(i) != lines.at(i))
            changed.append(lines.at(i));
    }
    return changed;
}

void TestLanguages::everyTextOfTheWindowIsInTheLanguage()
{
    QStringList shown;
    collectTextsAfterRuns(shown);
    if (QTest::currentTestFailed())
        return;
    const QStringList texts = withoutData(shown);
    // The runs' statuses are among them, translated where they are shown.
    QVERIFY(texts.contains(expectedIn(language).mian));
    if (language == UiLanguage::English) {
        QStringList chinese;
        for (const QString &text : texts) {
            if (std::any_of(text.cbegin(), text.cend(), isChinese))
                chinese.append(text);
        }
        QCOMPARE(chinese, QStringList());
    } else {
        QCOMPARE(simplifiedTexts(texts), QStringList());
    }
}

void TestLanguages::choosingAnotherLanguageSaysItAppliesAtTheNextStart()
{
    SettingsDialog dialog(network);
    auto *box = dialog.findChild<QComboBox *>(QStringLiteral("languageBox"));
    auto *note = dialog.findChild<QLabel *>(QStringLiteral("languageNote"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // 跟随系统 first and chosen; each language then in its own name.
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->itemText(1), QStringLiteral("简体中文"));
    QCOMPARE(box->itemText(2), QStringLiteral("繁體中文"));
    QCOMPARE(box->itemText(3), QStringLiteral("English"));
    QVERIFY(!note->isVisible());

    // Another language is said to come with the next start, in its own words.
    const UiLanguage other = language == UiLanguage::English ? UiLanguage::TraditionalChinese : UiLanguage::English;
    for (UiLanguage chosen : {UiLanguage::SimplifiedChinese, other}) {
        box->setCurrentIndex(box->findData(UiLanguages::key(chosen)));
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), expectedIn(chosen).restartNote);
    }
    box->setCurrentIndex(box->findData(UiLanguages::key(language)));
    QVERIFY(!note->isVisible());

    box->setCurrentIndex(box->findData(UiLanguages::key(other)));
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("settingsButtons"))->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(UiLanguages::remembered(), other);
    // The open windows keep their language; the next start takes the one chosen.
    QCOMPARE(Translations::current(qApp), language);
    QCOMPARE(Translations::install(qApp, UiLanguages::remembered()).language, other);
    QCOMPARE(QCoreApplication::translate("LoginWidget", "登录"), expectedIn(other).loginButton);
    Translations::install(qApp, language);
}

QTEST_MAIN(TestLanguages)
#include "tst_languages.moc"
