#include "batch/accountlogin.h"

#include "api/api.h"
#include "store/accountstore.h"

#include <QDebug>
#include <QTimer>

AccountLogin::AccountLogin(Api *api, Database *database, QObject *parent)
    : QObject(parent)
    , api(api)
    , database(database)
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
    const QList<User> users = AccountStore(*database).all();
    if (users.isEmpty())
        return std::nullopt;
    const User &user = users.first();
    qDebug() << "start auto login";
    logInWithMd5(user.username, user.password);
    return user.username;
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
    const QString digest = AccountStore(*database).find(username).password;
    QTimer::singleShot(0, context, [done = std::move(done), digest] { done(digest); });
}

void AccountLogin::remember(const LoginResult &result)
{
    // The site client has told its listeners of the login already.
    if (result.outcome.succeeded())
        AccountStore(*database).remember(User{result.username, result.passwordMd5});
}
