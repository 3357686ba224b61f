#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Api;
class Database;
struct LoginResult;

// Logging in, with the accounts remembered in the database: an account the
// site accepts for a login made here is remembered (once the listeners of
// Api::successLogin have seen it), and the first remembered one logs in by
// itself when the program starts. Outcomes arrive as Api signals.
class AccountLogin : public QObject
{
    Q_OBJECT

public:
    AccountLogin(Api *api, Database *database, QObject *parent = nullptr);

    void logIn(const QString &username, const QString &password);
    // With the MD5 hex of the password, as remembered.
    void logInWithMd5(const QString &username, const QString &passwordMd5);
    // Logs in with the first remembered account. Its user name, or nothing
    // when no account is remembered.
    std::optional<QString> logInWithRememberedAccount();
    // The remembered password digest of username, read anew; empty when none.
    void readRememberedDigest(const QString &username, const QObject *context,
                              std::function<void(const QString &)> done) const;
    // The account the program logs in with when it starts, if any.
    std::optional<QString> rememberedAccount() const;

private:
    void remember(const LoginResult &result);

    Api *api;
    Database *database;
};
