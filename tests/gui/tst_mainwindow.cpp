/*
 * Checks the main window's fixed size, its two tabs, its toolbar actions, its history window and
 * the accessible names of its controls. init clears stored user state, then builds a fresh
 * temporary database, an Api with a Session gate, a HistoryQuery and a MainWindow that is given a
 * SendPolicy over that same session. cleanup deletes the window before the api, and the history
 * query before the database and directory it relies on.
 */
#include "api/api.h"
#include "api/session.h"
#include "batch/historyquery.h"
#include "batch/sendpolicy.h"
#include "gui/downloadwidget.h"
#include "gui/historywindow.h"
#include "gui/mainwindow.h"
#include "gui/upload2widget.h"
#include "net/networksetup.h"
#include "storage/ossapi.h"
#include "store/database.h"

#include "accessiblenames.h"
#include "testsupport.h"

#include <QAction>
#include <QLayout>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

class TestMainWindow : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void init();
    void cleanup();

    void hasTitleIconAndFixedSize();
    void showsUploadThenDownloadTab();
    void toolbarSitsInCentralLayoutWithItsTextActions();
    void eachSwitchAccountClickEmitsChangeUserOnce();
    void otherActionsAreIgnored();
    void historyActionOpensOneWindowThatDoesNotBlock();
    void everyControlOfBothPagesHasAnAccessibleName();

private:
    QToolBar *toolBar() const { return window->findChild<QToolBar *>(); }

    // Created per test in init, so no database content carries over between tests.
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<HistoryQuery> history;
    // Raw pointers created in init and deleted by hand in cleanup.
    Api *api = nullptr;
    MainWindow *window = nullptr;
};

void TestMainWindow::init()
{
    forgetUserState();
    dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dataDir->path()));
    api = new Api(network);
    auto *session = new Session(api, api); // the gate of the requests that carry the token
    api->setGate(session);
    history = std::make_unique<HistoryQuery>(*database);
    // Built last, after everything it is given.
    window = new MainWindow(api, new SendPolicy(session, &network, api), database.get(), *history, network);
}

void TestMainWindow::cleanup()
{
    // The window goes first, since it holds the api and the database.
    delete window;
    delete api;
    history.reset();
    database.reset();
    dataDir.reset();
}

void TestMainWindow::hasTitleIconAndFixedSize()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Zamtu批量下载工具"));
    QVERIFY(!window->windowIcon().isNull());
    QVERIFY(!window->isVisible());

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), QSize(800, 600));
    QCOMPARE(window->minimumSize(), QSize(800, 600));
    // With minimum equal to maximum, the resize to 1024x768 below is ignored.
    QCOMPARE(window->maximumSize(), QSize(800, 600));
    window->resize(1024, 768);
    QCOMPARE(window->size(), QSize(800, 600));
}

void TestMainWindow::showsUploadThenDownloadTab()
{
    auto *tabs = window->findChild<QTabWidget *>();
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("上传图片"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("下载图片"));
    QVERIFY(qobject_cast<Upload2Widget *>(tabs->widget(0)));
    QVERIFY(qobject_cast<DownloadWidget *>(tabs->widget(1)));
    // The upload tab is the one shown first.
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(tabs->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

void TestMainWindow::toolbarSitsInCentralLayoutWithItsTextActions()
{
    QCOMPARE(window->findChildren<QToolBar *>().size(), 1);
    QToolBar *bar = toolBar();
    QCOMPARE(bar->parentWidget(), window->centralWidget());
    // The toolbar comes before the tab widget in the central layout.
    QCOMPARE(window->centralWidget()->layout()->indexOf(bar), 0);
    QCOMPARE(window->centralWidget()->layout()->indexOf(window->findChild<QTabWidget *>()), 1);
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextOnly);
    QCOMPARE(bar->actions().size(), 3);
    QCOMPARE(bar->actions().constFirst()->text(), QStringLiteral("切换账号"));
    QCOMPARE(bar->actions().at(1)->text(), QStringLiteral("设置"));
    QCOMPARE(bar->actions().at(1)->objectName(), QStringLiteral("settingsAction"));
    QCOMPARE(bar->actions().at(2)->text(), QStringLiteral("历史记录"));
    QCOMPARE(bar->actions().at(2)->objectName(), QStringLiteral("historyAction"));
}

void TestMainWindow::eachSwitchAccountClickEmitsChangeUserOnce()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QSignalSpy spy(window, &MainWindow::changeUser);
    // widgetForAction returns the button the bar created for the action, so the click goes through
    // the real control.
    auto *button = qobject_cast<QToolButton *>(toolBar()->widgetForAction(toolBar()->actions().first()));
    QVERIFY(button);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
}

void TestMainWindow::otherActionsAreIgnored()
{
    QSignalSpy spy(window, &MainWindow::changeUser);
    QAction other(QStringLiteral("切换"));
    // An action that is not the window's own, even with similar text, emits nothing.
    window->clickAction(&other);
    QCOMPARE(spy.count(), 0);
}

void TestMainWindow::historyActionOpensOneWindowThatDoesNotBlock()
{
    QAction *history = toolBar()->findChild<QAction *>(QStringLiteral("historyAction"));
    QVERIFY(history);
    history->trigger();
    // A second trigger must not create a second HistoryWindow.
    history->trigger();
    const QList<HistoryWindow *> windows = window->findChildren<HistoryWindow *>();
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows.first()->isVisible());
    QVERIFY(!windows.first()->isModal());
}

void TestMainWindow::everyControlOfBothPagesHasAnAccessibleName()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *tabs = window->findChild<QTabWidget *>();
    for (int tab = 0; tab < tabs->count(); ++tab) {
        // Each page is made current before its controls are checked.
        tabs->setCurrentIndex(tab);
        QCOMPARE(controlsWithoutAccessibleName(tabs->widget(tab)), QStringList());
    }
    // A final pass over the whole window also covers the toolbar.
    QCOMPARE(controlsWithoutAccessibleName(window), QStringList());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
