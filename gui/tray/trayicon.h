#pragma once

#include "gui/tray/runmonitor.h"

#include <QObject>

#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The program's icon in the desktop's tray: its picture shows the monitor's
// state (idle, working, paused or signed out, trouble), its tooltip the
// status line. Its menu shows the window, pauses the runs for 30 minutes, an
// hour, until tomorrow or until resumed (继续 while paused), opens the upload
// folder and quits; activating the icon shows the window too.
// Notifications go out through it.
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
