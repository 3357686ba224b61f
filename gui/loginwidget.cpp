#include "gui/loginwidget.h"

#include "base/config.h"
#include "batch/accountlogin.h"
#include "gui/boxrow.h"
#include "gui/objectname.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const int PAGE_MARGIN = 50;

} // namespace

LoginWidget::LoginWidget(AccountLogin *accountLogin, QWidget *parent)
    : QWidget(parent)
    , usernameLabel(new QLabel(tr("用户名：")))
    , usernameEdit(named(new QLineEdit, "usernameEdit"))
    , passwordLabel(new QLabel(tr("密  码：")))
    , passwordEdit(named(new QLineEdit, "passwordEdit"))
    , forgotLink(nullptr)
    , registerLink(nullptr)
    , loginButton(nullptr)
    , accountLogin(accountLogin)
{
    passwordEdit->setEchoMode(QLineEdit::Password);
    // The blanks in "密  码：" only approximate the width of "用户名：" in a
    // proportional font: give both labels the wider width so the fields line up.
    const int labelWidth = qMax(usernameLabel->sizeHint().width(), passwordLabel->sizeHint().width());
    usernameLabel->setMinimumWidth(labelWidth);
    passwordLabel->setMinimumWidth(labelWidth);

    const QString domain = readConfig(QStringLiteral("/Server/domain")).toString();
    forgotLink = new QLabel(QStringLiteral("<a href='") + domain + QStringLiteral("/index.php?c=user&f=retrieve'>")
                            + tr("忘记密码？") + QStringLiteral("</a>"));
    registerLink = new QLabel(QStringLiteral("<a href='") + domain + QStringLiteral("/index.php?c=user&f=sign_in'>")
                              + tr("注册") + QStringLiteral("</a>"));
    loginButton = named(new QPushButton(tr("登录")), "loginButton");
    usernameLabel->setBuddy(usernameEdit);
    passwordLabel->setBuddy(passwordEdit);
    // Read by assistive technology: the labels' blanks and colons would be read too.
    usernameEdit->setAccessibleName(tr("用户名"));
    passwordEdit->setAccessibleName(tr("密码"));
    loginButton->setAccessibleName(loginButton->text());
    forgotLink->setAccessibleName(tr("忘记密码"));
    registerLink->setAccessibleName(tr("注册"));
    for (QLabel *link : {forgotLink, registerLink})
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);

    connect(forgotLink, &QLabel::linkActivated, this, &LoginWidget::openUrl);
    connect(registerLink, &QLabel::linkActivated, this, &LoginWidget::openUrl);
    connect(loginButton, &QPushButton::clicked, this, &LoginWidget::login);
    connect(passwordEdit, &QLineEdit::returnPressed, this, &LoginWidget::login);
    // Enter in the user name goes on to the password, or logs in once both are there.
    connect(usernameEdit, &QLineEdit::returnPressed, this, [this] {
        if (usernameEdit->text().isEmpty() || passwordEdit->text().isEmpty())
            passwordEdit->setFocus(Qt::TabFocusReason);
        else
            login();
    });

    // A null entry stands for a stretch.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->addLayout(boxRow({usernameLabel, usernameEdit}));
    layout->addLayout(boxRow({passwordLabel, passwordEdit}));
    layout->addLayout(boxRow({registerLink, nullptr, forgotLink}));
    layout->addLayout(boxRow({nullptr, loginButton, nullptr}));
    // The fields and the button first, as the member goes through them; the links last.
    setTabOrder(usernameEdit, passwordEdit);
    setTabOrder(passwordEdit, loginButton);
    setTabOrder(loginButton, registerLink);
    setTabOrder(registerLink, forgotLink);

    autoLogin();
}

LoginWidget::~LoginWidget()
{
    delete usernameLabel;
    delete usernameEdit;
    delete passwordLabel;
    delete passwordEdit;
    delete forgotLink;
    delete registerLink;
    delete loginButton;
}

void LoginWidget::openUrl(const QString &url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void LoginWidget::login()
{
    accountLogin->logIn(usernameEdit->text(), passwordEdit->text());
}

void LoginWidget::autoLogin()
{
    if (const std::optional<QString> username = accountLogin->logInWithRememberedAccount()) {
        usernameEdit->setText(*username);
        autoLoginSent = true;
    }
}
