/*
 * Builds the signed-in window: a text-only toolbar with three actions above a tab widget holding
 * the upload and download pages, each handed its own OSSApi client. Toolbar clicks all arrive in
 * clickAction, which tells the actions apart by comparing translated texts. Settings runs a modal
 * SettingsDialog. Its desktop options are added only after setDesktopOptions has supplied a
 * policy. History opens or refreshes a single modeless HistoryWindow. Its retry request switches
 * to the upload page and hands that page the paths.
 */
#include "gui/mainwindow.h"

#include "gui/downloadwidget.h"
#include "gui/historywindow.h"
#include "storage/ossapi.h"
#include "gui/settingsdialog.h"
#include "gui/upload2widget.h"

#include <QAction>
#include <QIcon>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const int WINDOW_WIDTH = 800;
const int WINDOW_HEIGHT = 600;

// Each action's text comes from one function, used both when the action is added and when
// clickAction compares, so the two can never differ.
QString changeUserText()
{
    return MainWindow::tr("切换账号");
}

QString settingsText()
{
    return MainWindow::tr("设置");
}

QString historyText()
{
    return MainWindow::tr("历史记录");
}

} // namespace

MainWindow::MainWindow(Api *api, SendPolicy *policy, Database *database, const HistoryQuery &history,
                       NetworkSetup &network, QWidget *parent)
    : QMainWindow(parent)
    , network(network)
    , sendPolicy(policy)
    , history(history)
    , uploadClient(new OSSApi(network, this))
    , downloadClient(new OSSApi(network, this))
    , tabWidget(new QTabWidget)
    , uploadWidget(new Upload2Widget(api, policy, uploadClient, database))
    , downloadWidget(new DownloadWidget(api, policy, downloadClient, database))
{
    setWindowTitle(tr("Zamtu批量下载工具"));
    setWindowIcon(QIcon(QStringLiteral(":/logo.png")));

    auto *toolBar = new QToolBar;
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolBar->addAction(changeUserText());
    toolBar->addAction(settingsText())->setObjectName(QStringLiteral("settingsAction"));
    toolBar->addAction(historyText())->setObjectName(QStringLiteral("historyAction"));
    connect(toolBar, &QToolBar::actionTriggered, this, &MainWindow::clickAction);

    tabWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tabWidget->addTab(uploadWidget, tr("上传图片"));
    tabWidget->addTab(downloadWidget, tr("下载图片"));

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(toolBar);
    layout->addWidget(tabWidget);
    setCentralWidget(central);

    // The window keeps this size; it cannot be resized.
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
}

MainWindow::~MainWindow()
{
    // The pages leave the tab widget first so that each is deleted exactly once.
    delete uploadWidget;
    delete downloadWidget;
    delete tabWidget;
}

void MainWindow::clickAction(QAction *action)
{
    if (action->text() == changeUserText())
        Q_EMIT changeUser();
    else if (action->text() == settingsText()) {
        SettingsDialog dialog(network, sendPolicy, this);
        // policy stays null until setDesktopOptions is called, and the dialog then opens without
        // the desktop options.
        if (policy)
            dialog.addDesktopOptions(policy, autostart);
        dialog.exec();
    } else if (action->text() == historyText()) {
        showHistory();
    }
}

void MainWindow::showHistory()
{
    // One window, kept while open; it does not block the pages.
    if (!historyWindow) {
        // WA_DeleteOnClose deletes the window on close and the QPointer turns null, so the next
        // call builds a fresh one.
        historyWindow = new HistoryWindow(history, this);
        historyWindow->setAttribute(Qt::WA_DeleteOnClose);
        // A retry request from history brings the upload page to the front before handing it the
        // paths.
        connect(historyWindow, &HistoryWindow::retryUploads, this, [this](const QStringList &paths) {
            tabWidget->setCurrentWidget(uploadWidget);
            uploadWidget->uploadFiles(paths);
        });
    } else {
        // An already open window searches again, so its list reflects runs finished since it was
        // opened.
        historyWindow->search();
    }
    historyWindow->show();
    // raise brings a window hidden behind others to the top.
    historyWindow->raise();
}

void MainWindow::showUploadPage()
{
    tabWidget->setCurrentWidget(uploadWidget);
}

void MainWindow::setDesktopOptions(NotificationPolicy *policy, Autostart *autostart)
{
    this->policy = policy;
    this->autostart = autostart;
}
