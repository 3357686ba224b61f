#include "batch/accountlogin.h"

#include "api/api.h"
#include "store/accountstore.h"

#include <QDebug>

AccountLogin::AccountLogin(Api *api, Database *database, QObject *parent)
    : QObject(parent)
    , api(api)
    , database(database)
{
    connect(api, &Api::accountAccepted, this, &AccountLogin::remember);
}

void AccountLogin::logIn(const QString &username, const QString &password)
{
    api->login(username, password);
}

std::optional<QString> AccountLogin::logInWithRememberedAccount()
{
    const QList<User> users = AccountStore(*database).all();
    if (users.isEmpty())
        return std::nullopt;
    const User &user = users.first();
    qDebug() << "start auto login";
    api->loginWithMd5(user.username, user.password);
    return user.username;
}

void AccountLogin::remember(const QString &username, const QString &passwordMd5)
{
    AccountStore(*database).remember(User{username, passwordMd5});
}
