#pragma once

#include <QObject>
#include <QString>

#include "store/user.h"

#include <functional>
#include <optional>

class Database;

namespace QKeychain {
class Job;
}

// Where a remembered account's password digest is kept: the system's keychain,
// or the user table where none answers (docs/architecture.md, "Remembered
// passwords"). Each completion is called once, later, while its context lives.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    // How long one keychain request may take before the keychain counts as
    // not answering.
    static constexpr int KEYCHAIN_TIMEOUT_MS = 5000;

    // site names the site the accounts belong to (config.ini's domain).
    CredentialStore(Database &database, const QString &site, QObject *parent = nullptr);

    // Remembers an account the site accepted: its digest goes to the keychain,
    // its user name to the user table. True once the account is remembered
    // (with the digest in the keychain or, failing that, in the table).
    void remember(const QString &username, const QString &digest, const QObject *context,
                  std::function<void(bool)> done);
    // The account's digest: the keychain's, else the user table's; empty when
    // neither holds one.
    void readDigest(const QString &username, const QObject *context,
                    std::function<void(const QString &digest)> done);
    // Moves the digests an earlier release left in the user table into the
    // keychain. A digest leaves the table only once the keychain gives it back
    // unchanged; whatever fails leaves it where it was.
    void migrate(const QObject *context, std::function<void()> done);

    void setKeychainTimeout(int milliseconds);
    static QString unavailableText();

Q_SIGNALS:
    // No keychain answered; at most once per store.
    void keychainUnavailable(const QString &text);

private:
    enum class Answer { Done, NotFound, NoKeychain };
    using JobDone = std::function<void(Answer answer, QKeychain::Job *job)>;

    QString keyOf(const QString &username) const;
    void writeKeychain(const QString &username, const QString &digest, std::function<void(Answer)> done);
    void readKeychain(const QString &username, std::function<void(Answer, const QString &)> done);
    // Starts the job and hears how it ended, or NoKeychain once the time-out
    // is up.
    void run(QKeychain::Job *job, JobDone done);
    void migrateNext(QStringList usernames, const QObject *context, std::function<void()> done);
    std::optional<User> tableRow(const QString &username) const;
    QString tableDigest(const QString &username) const;
    bool rememberInTable(const QString &username, const QString &digest);
    // No keychain answered: the digests stay in zam.dat, which only its owner may read.
    void noKeychain();
    void protectDataFolder() const;

    Database &database;
    QString site;
    int timeoutMs = KEYCHAIN_TIMEOUT_MS;
    // A job that never ended holds up every later one (QtKeychain runs them one
    // at a time), so after a time-out the keychain is not asked again.
    bool stalled = false;
    bool told = false;
};
