/*
 * Shows RunMonitor in the system tray as an icon with a state dot, a tooltip and a menu. The menu
 * can show the window, pause for a chosen length, resume, open the upload folder or quit. refresh
 * runs once at construction and on every changed from the monitor; it repaints the icon only when
 * the state differs and swaps the pause menu for the resume action. Requests for the window,
 * quitting and clicked messages leave as signals.
 */
#include "gui/tray/trayicon.h"

#include "gui/folderfield.h"
#include "gui/tray/runmonitor.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <tuple>

namespace {

const int ICON_SIZE = 64;
// A dot in the lower right corner, a third of the icon wide, tells the state.
const int DOT_SIZE = ICON_SIZE / 3;
constexpr QRgb WORKING_COLOR = qRgb(0x2e, 0xa0, 0x43);
constexpr QRgb WAITING_COLOR = qRgb(0x9e, 0x9e, 0x9e);
constexpr QRgb TROUBLE_COLOR = qRgb(0xd3, 0x2f, 0x2f);
// The hint for how long a message stays; the platform may ignore it.
const int MESSAGE_MS = 10 * 1000;

QIcon stateIcon(RunMonitor::State state)
{
    // KeepAspectRatio can leave one side under ICON_SIZE, which is why the dot is placed from the
    // pixmap's own size.
    QPixmap pixmap = QPixmap(QStringLiteral(":/logo.png")).scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation);
    QRgb dot = 0;
    // Idle keeps the bare logo; Paused and SignedOut share the grey dot.
    switch (state) {
    case RunMonitor::State::Idle:
        return QIcon(pixmap);
    case RunMonitor::State::Working:
        dot = WORKING_COLOR;
        break;
    case RunMonitor::State::Paused:
    case RunMonitor::State::SignedOut:
        dot = WAITING_COLOR;
        break;
    case RunMonitor::State::Trouble:
        dot = TROUBLE_COLOR;
        break;
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(dot));
    // For a 64-pixel pixmap the dot spans 42 to 63, a 1-pixel margin inside the corner, with a
    // white 2-pixel ring.
    painter.drawEllipse(pixmap.width() - DOT_SIZE - 1, pixmap.height() - DOT_SIZE - 1, DOT_SIZE, DOT_SIZE);
    return QIcon(pixmap);
}

} // namespace

// contextMenu has no parent, so the destructor deletes it. Actions are added in member order, and
// quit goes after the separator in the body.
TrayIcon::TrayIcon(RunMonitor *monitor, QObject *parent)
    : QObject(parent)
    , monitor(monitor)
    , contextMenu(new QMenu)
    , showAction(contextMenu->addAction(tr("显示主窗口")))
    , pauseMenu(new QMenu(tr("暂停"), contextMenu))
    , pauseAction(contextMenu->addMenu(pauseMenu))
    , resumeAction(contextMenu->addAction(tr("继续")))
    , openFolderAction(contextMenu->addAction(tr("打开上传文件夹")))
    , quitAction(nullptr)
    , icon(new QSystemTrayIcon(this))
{
    contextMenu->setObjectName(QStringLiteral("trayMenu"));
    contextMenu->addSeparator();
    quitAction = contextMenu->addAction(tr("退出"));
    showAction->setObjectName(QStringLiteral("showWindowAction"));
    pauseAction->setObjectName(QStringLiteral("pauseAction"));
    pauseMenu->setObjectName(QStringLiteral("pauseMenu"));
    resumeAction->setObjectName(QStringLiteral("resumeAction"));
    // Each length pairs its menu text with an object name and the length handed to
    // RunMonitor::pause.
    const std::initializer_list<std::tuple<QString, const char *, SendPolicy::PauseLength>> lengths{
        {tr("30 分钟"), "pauseHalfHourAction", SendPolicy::PauseLength::HalfHour},
        {tr("1 小时"), "pauseHourAction", SendPolicy::PauseLength::Hour},
        {tr("直到明天"), "pauseUntilTomorrowAction", SendPolicy::PauseLength::UntilTomorrow},
        {tr("直到手动继续"), "pauseUntilResumedAction", SendPolicy::PauseLength::UntilResumed}};
    for (const auto &[text, name, length] : lengths) {
        QAction *action = pauseMenu->addAction(text);
        action->setObjectName(QLatin1String(name));
        // The init-capture copies the structured binding, which a C++17 lambda cannot capture
        // directly.
        connect(action, &QAction::triggered, this, [this, length = length] { this->monitor->pause(length); });
    }
    openFolderAction->setObjectName(QStringLiteral("openFolderAction"));
    quitAction->setObjectName(QStringLiteral("quitAction"));
    icon->setContextMenu(contextMenu);

    connect(showAction, &QAction::triggered, this, &TrayIcon::showWindowRequested);
    connect(resumeAction, &QAction::triggered, monitor, &RunMonitor::resume);
    connect(openFolderAction, &QAction::triggered, this, [this] { openFolder(this->monitor->uploadFolder()); });
    connect(quitAction, &QAction::triggered, this, &TrayIcon::quitRequested);
    // A click, double click or middle click on the icon asks for the window.
    connect(icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The context menu opens by itself.
        if (reason != QSystemTrayIcon::Context)
            Q_EMIT showWindowRequested();
    });
    connect(icon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
    connect(monitor, &RunMonitor::changed, this, &TrayIcon::refresh);
    // Without this first call, the icon, tooltip and menu would stay empty until the monitor first
    // changes.
    refresh();
}

TrayIcon::~TrayIcon()
{
    // The menu has no parent, so nothing else deletes it.
    delete contextMenu;
}

bool TrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::show()
{
    icon->show();
}

bool TrayIcon::isVisible() const
{
    return icon->isVisible();
}

void TrayIcon::showMessage(const QString &text)
{
    icon->showMessage(tr("Zamtu批量下载工具"), text, QSystemTrayIcon::Information, MESSAGE_MS);
}

QString TrayIcon::toolTip() const
{
    return icon->toolTip();
}

void TrayIcon::refresh()
{
    const RunMonitor::State state = monitor->state();
    // Only a change of state paints a new picture; the tooltip follows every tick.
    if (painted != state) {
        icon->setIcon(stateIcon(state));
        painted = state;
    }
    icon->setToolTip(monitor->toolTip());
    // Paused: 继续 in place of the menu of pauses.
    pauseAction->setVisible(!monitor->isPaused());
    // The pause menu is disabled while nothing runs, so there is nothing to pause.
    pauseAction->setEnabled(monitor->isBusy());
    resumeAction->setVisible(monitor->isPaused());
    // Disabled until some upload run has given a folder.
    openFolderAction->setEnabled(!monitor->uploadFolder().isEmpty());
}
