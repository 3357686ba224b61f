#pragma once

#include <QWidget>

class AccountLogin;
class Api;
class Database;
class QLabel;
class QLineEdit;
class QPushButton;

// The login window: user name, password, links to the site's password-recovery
// and sign-up pages. It logs in by itself with the first remembered account as
// the last step of its construction; accounts the site accepts are remembered.
// Outcomes arrive as Api signals, handled by the UI controller.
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
