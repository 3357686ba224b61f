#pragma once

#include "net/requesthandle.h"
#include "net/transferoutcome.h"

#include <QObject>
#include <QString>

#include <functional>

// How a login ended. passwordMd5 is the password exactly as it was sent.
struct LoginResult
{
    QString username;
    QString passwordMd5;
    TransferOutcome outcome;
};

// The site's login as the session sees it: it hears of every login that
// succeeds and asks for a renewal when the token lapses. Api is the real one;
// the session's tests put a fake in its place.
class SiteLogin : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A login with a remembered password digest that tells only its success
    // to all (loggedIn); done, called on context, hears how it ended.
    virtual RequestHandle renewLogin(const QString &username, const QString &passwordMd5, const QObject *context,
                                     std::function<void(const LoginResult &)> done) = 0;

Q_SIGNALS:
    // Any login succeeded, a renewal too: the site's token for account, and
    // the password digest it was sent with.
    void loggedIn(const QString &account, const QString &token, const QString &passwordMd5);
};
