#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Api;
class CredentialStore;
class Database;
struct LoginResult;

// Logging in with the remembered accounts: one the site accepts here is
// remembered (after Api::successLogin's listeners), and the first logs in by
// itself at start. Outcomes arrive as Api signals.
class AccountLogin : public QObject
{
    Q_OBJECT

public:
    // database and credentials must outlive the login.
    AccountLogin(Api *api, Database *database, CredentialStore *credentials, QObject *parent = nullptr);

    void logIn(const QString &username, const QString &password);
    // With the MD5 hex of the password, as remembered.
    void logInWithMd5(const QString &username, const QString &passwordMd5);
    // Logs in with the first remembered account, once its digest has been
    // read. Its user name at once, or nothing when no account is remembered.
    std::optional<QString> logInWithRememberedAccount();
    // The account the program logs in with when it starts, if any.
    std::optional<QString> rememberedAccount() const;
    // The remembered digest of the account, read again from where it is kept
    // (another copy of the program may have logged in since); empty when none.
    void readRememberedDigest(const QString &username, const QObject *context,
                              std::function<void(const QString &digest)> done) const;

Q_SIGNALS:
    // An accepted login has been remembered, or could not be (remembered false).
    void rememberDone(const QString &username, bool remembered);

private:
    void remember(const LoginResult &result);

    Api *api;
    Database *database;
    CredentialStore *credentials;
};
