#pragma once

#include <QWidget>

class AccountLogin;
class Api;
class Database;
class QLabel;
class QLineEdit;
class QPushButton;

// The login window: user name, password and the site's recovery and sign-up
// links. It logs in with the first remembered account as the last step of its
// construction; outcomes arrive as Api signals, for the UI controller.
class LoginWidget : public QWidget
{
    Q_OBJECT

public:
    // accountLogin logs in and remembers the accounts; it must outlive the page.
    explicit LoginWidget(AccountLogin *accountLogin, QWidget *parent = nullptr);
    ~LoginWidget() override;

    // Construction sent a login with a remembered account.
    bool autoLoginStarted() const { return autoLoginSent; }

public Q_SLOTS:
    void openUrl(const QString &url);
    void login();

private:
    void autoLogin();

    QLabel *usernameLabel;
    QLineEdit *usernameEdit;
    QLabel *passwordLabel;
    QLineEdit *passwordEdit;
    QLabel *forgotLink;
    QLabel *registerLink;
    QPushButton *loginButton;
    AccountLogin *accountLogin;
    bool autoLoginSent = false;
};
