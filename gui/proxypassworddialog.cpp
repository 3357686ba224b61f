/*
 * Asks for a proxy's credentials in a modal dialog. The prompt shows the proxy's host and port,
 * worded differently when the proxy has already refused, and the user field is prefilled with the
 * known name. ask builds the dialog, runs exec, and writes the user and password back only when it
 * is accepted.
 */
#include "gui/proxypassworddialog.h"

#include "gui/objectname.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QVBoxLayout>

ProxyPasswordDialog::ProxyPasswordDialog(const QNetworkProxy &proxy, const QString &user, bool refused,
                                         QWidget *parent)
    : QDialog(parent)
    , userEdit(named(new QLineEdit(user), "proxyUserEdit"))
    , passwordEdit(named(new QLineEdit, "proxyPasswordEdit"))
{
    setObjectName(QStringLiteral("proxyPasswordDialog"));
    setWindowTitle(tr("代理需要认证"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    // For host "h" on port 8080 this gives "h:8080".
    const QString where = proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
    auto *text = named(new QLabel(refused ? tr("代理 %1 拒绝了用户名或密码，请重新输入：").arg(where)
                                          : tr("代理 %1 需要用户名和密码：").arg(where)),
                       "proxyPasswordText");
    auto *form = new QFormLayout;
    form->addRow(tr("用户名"), userEdit);
    form->addRow(tr("密码"), passwordEdit);
    auto *buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "proxyPasswordButtons");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(form);
    layout->addWidget(buttons);
    (user.isEmpty() ? userEdit : passwordEdit)->setFocus();
}

QString ProxyPasswordDialog::user() const
{
    return userEdit->text();
}

QString ProxyPasswordDialog::password() const
{
    return passwordEdit->text();
}

// Cancelling, or closing the window, returns false and leaves user and password as they were; only
// acceptance overwrites both.
bool ProxyPasswordDialog::ask(const QNetworkProxy &proxy, QString &user, QString &password, bool refused)
{
    ProxyPasswordDialog dialog(proxy, user, refused);
    // Any result other than Accepted counts as a refusal.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    user = dialog.user();
    password = dialog.password();
    return true;
}
