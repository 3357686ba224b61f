#pragma once

#include "api/sitemessage.h"
#include "gui/tray/notificationpolicy.h"
#include "gui/tray/runmonitor.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class Api;
class Autostart;
class Database;
class HistoryQuery;
class LoginWidget;
class MainWindow;
class MeteredNetwork;
class NetworkSetup;
class QMessageBox;
class SendPolicy;
class Session;
class SingleInstance;
class AccountLogin;
class CredentialStore;
class TrayIcon;

// Owns the window's long-lived objects and decides which window shows; each
// site failure and the session's lapse become a box that never blocks, the
// window changing once it is closed. With a tray, closing during a run only hides.
class UIController : public QObject
{
    Q_OBJECT

public:
    enum class StartMode {
        Window,     // the login page, or the main window after the auto-login
        Background, // from the start at login: no window, the last watch resumed in the tray
    };

    // How long a start in the background waits for the desktop's tray
    // before it shows the window after all, and how often it looks: the
    // tray may appear a little after the program (a session still starting).
    static constexpr int TRAY_WAIT_MS = 30 * 1000;
    static constexpr int TRAY_POLL_MS = 1000;

    // database must outlive the controller; it is opened already.
    explicit UIController(Database *database, NetworkSetup &network, QObject *parent = nullptr);
    ~UIController() override;

    // A second start of the window shows this one's; instance must outlive the controller.
    void answerSecondStarts(SingleInstance *instance);
    // The settings dialog offers the start at login; autostart must outlive the controller.
    void setAutostart(Autostart *autostart);
    // Another wait for the tray than TRAY_WAIT_MS and TRAY_POLL_MS (the
    // tests' own, short); before start().
    void setTrayWait(int waitMs, int pollMs);

    // Shows the login page (not in the background), and a box for each
    // problem the program starts with: no settings, a local database it
    // cannot use.
    void start(StartMode mode = StartMode::Window);

    // The window the member is at (the login page or the main window), in front.
    void showWindow();
    RunMonitor *runMonitor() const { return monitor; }
    SendPolicy *sendPolicy() const { return sending; }
    TrayIcon *trayIcon() const { return tray; }

public Q_SLOTS:
    void successLogin();
    // Each of the site's failures in its words; an expired login brings the
    // login page back, a version the site no longer takes ends the program.
    void siteMessage(SiteMessage message);
    void changeUser();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Screen { Login, Main };

    void showLogin();
    // The login lapsed (the session says so): 登陆超时, then the login page.
    void loginLapsed();
    void showMessage(const QString &text, std::function<void()> afterClose = {});
    void lookForTray();
    // A window is being closed: true when it may close.
    bool mayClose();
    // 退出 from the tray, or a close with no tray: asks first while a run is under way.
    void quitAsked();
    void quitNow();
    void notify(const QString &text, RunMonitor::Topic topic);

    Database *database;
    NetworkSetup &network;
    Api *api;
    Session *session;
    CredentialStore *credentials;
    AccountLogin *accountLogin;
    MeteredNetwork *metered;
    SendPolicy *sending;
    std::unique_ptr<HistoryQuery> history;
    LoginWidget *loginWidget;
    MainWindow *mainWindow;
    NotificationPolicy policy;
    RunMonitor *monitor;
    TrayIcon *tray;
    QTimer trayTimer;
    int trayWaitMs = TRAY_WAIT_MS;
    QDeadlineTimer trayDeadline;
    Screen screen = Screen::Login;
    bool background = false;
    bool quitting = false;
    RunMonitor::Topic lastTopic = RunMonitor::Topic::Uploaded;
    QPointer<QMessageBox> quitQuestion;
};
