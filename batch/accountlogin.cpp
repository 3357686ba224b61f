#include "batch/accountlogin.h"

#include "api/api.h"
#include "store/accountstore.h"
#include "store/credentialstore.h"

#include <QDebug>
#include <QTimer>

AccountLogin::AccountLogin(Api *api, Database *database, CredentialStore *credentials, QObject *parent)
    : QObject(parent)
    , api(api)
    , database(database)
    , credentials(credentials)
{
}

void AccountLogin::logIn(const QString &username, const QString &password)
{
    api->login(username, password, this, [this](const LoginResult &result) { remember(result); });
}

void AccountLogin::logInWithMd5(const QString &username, const QString &passwordMd5)
{
    api->loginWithMd5(username, passwordMd5, this, [this](const LoginResult &result) { remember(result); });
}

std::optional<QString> AccountLogin::logInWithRememberedAccount()
{
    const std::optional<QString> username = rememberedAccount();
    if (!username)
        return std::nullopt;
    qDebug() << "start auto login";
    readRememberedDigest(*username, this,
                         [this, name = *username](const QString &digest) { logInWithMd5(name, digest); });
    return username;
}

std::optional<QString> AccountLogin::rememberedAccount() const
{
    const QList<User> users = AccountStore(*database).all();
    if (users.isEmpty())
        return std::nullopt;
    return users.first().username;
}

void AccountLogin::readRememberedDigest(const QString &username, const QObject *context,
                                        std::function<void(const QString &)> done) const
{
    credentials->readDigest(username, context, std::move(done));
}

void AccountLogin::remember(const LoginResult &result)
{
    // The site client has told its listeners of the login already.
    if (!result.outcome.succeeded())
        return;
    credentials->remember(result.username, result.passwordMd5, this,
                          [this, username = result.username](bool remembered) {
                              Q_EMIT rememberDone(username, remembered);
                          });
}
