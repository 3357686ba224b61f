#pragma once

#include "api/sitemessage.h"

#include <QObject>

#include <functional>

class Api;
class Database;
class LoginWidget;
class MainWindow;
class NetworkSetup;
class Session;
class AccountLogin;
class CredentialStore;

// Creates and owns the long-lived objects, decides which window is visible and
// turns each failure the site client tells (siteMessage) into a message box
// that never blocks: the window change that goes with a failure happens when the
// member closes its box.
class UIController : public QObject
{
    Q_OBJECT

public:
    // database must outlive the controller; it is opened already.
    explicit UIController(Database *database, NetworkSetup &network, QObject *parent = nullptr);
    ~UIController() override;

    // Shows the login page, and a box for each problem the program starts
    // with: no settings, a local database it cannot use.
    void start();

public Q_SLOTS:
    void successLogin();
    // Each of the site's failures in its words; an expired login brings the
    // login page back, a version the site no longer takes ends the program.
    void siteMessage(SiteMessage message);
    void changeUser();

private:
    void showLogin();
    void showMessage(const QString &text, std::function<void()> afterClose = {});

    Database *database;
    NetworkSetup &network;
    Api *api;
    Session *session;
    CredentialStore *credentials;
    AccountLogin *accountLogin;
    LoginWidget *loginWidget;
    MainWindow *mainWindow;
};
