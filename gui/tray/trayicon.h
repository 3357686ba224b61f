#pragma once

#include "gui/tray/runmonitor.h"

#include <QObject>

#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The program's icon in the desktop's tray: the monitor's state as its picture,
// the status line as its tooltip, a menu to show the window, pause the runs,
// open the upload folder and quit. Notifications go out through it.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(RunMonitor *monitor, QObject *parent = nullptr);
    ~TrayIcon() override;

    // The desktop has a tray to put the icon into.
    static bool isAvailable();
    void show();
    bool isVisible() const;
    void showMessage(const QString &text);
    QMenu *menu() const { return contextMenu; }
    QString toolTip() const;
    // The state the icon's picture shows.
    RunMonitor::State shownState() const { return *painted; }

Q_SIGNALS:
    void showWindowRequested();
    void quitRequested();
    void messageClicked();

private:
    void refresh();

    RunMonitor *monitor;
    QMenu *contextMenu;
    QAction *showAction;
    QMenu *pauseMenu;
    QAction *pauseAction;  // opens pauseMenu
    QAction *resumeAction;
    QAction *openFolderAction;
    QAction *quitAction;
    QSystemTrayIcon *icon;
    std::optional<RunMonitor::State> painted;
};
