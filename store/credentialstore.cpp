/*
 * Keeps each remembered account's digest in the system keychain through QtKeychain, keyed by site
 * and user name, and falls back to the user table through AccountStore when the keychain fails or
 * takes too long. Every keychain request goes through run, which turns a job's end or a time-out
 * into one Answer; after one time-out the store stops asking and answers NoKeychain at once.
 * remember, readDigest and migrate chain these asynchronous answers with table reads and writes.
 * Whenever no keychain answers, the database file and its log files are limited to their owner and
 * keychainUnavailable is emitted, once per store.
 */
#include "store/credentialstore.h"

#include "base/constants.h"
#include "store/accountstore.h"
#include "store/database.h"

#include <qt6keychain/keychain.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// SQLite's log and shared-memory files beside the database hold its pages too, so they get the
// same permissions.
constexpr QLatin1String LOG_SUFFIXES[] = {QLatin1String("-wal"), QLatin1String("-shm")};

// Calls done on the event loop, unless context is gone by then.
template <typename... Args>
void deliver(QObject *store, const QObject *context, const std::function<void(Args...)> &done, Args... args)
{
    if (!done)
        return;
    // A zero time-out defers done to the event loop, so it never runs inside the caller's own
    // call; the QPointer drops it once context is gone.
    QTimer::singleShot(0, store, [waiter = QPointer<const QObject>(context), done, args...] {
        if (waiter)
            done(args...);
    });
}

} // namespace

CredentialStore::CredentialStore(Database &database, const QString &site, QObject *parent)
    : QObject(parent)
    , database(database)
    , site(site)
{
}

QString CredentialStore::unavailableText()
{
    return tr("系统钥匙串不可用，登录信息保存在本地数据库中");
}

void CredentialStore::setKeychainTimeout(int milliseconds)
{
    timeoutMs = milliseconds;
}

QString CredentialStore::keyOf(const QString &username) const
{
    // Example: site "example.org" and user "amy" give the key "example.org amy", so two sites
    // never share an entry.
    return site + QLatin1Char(' ') + username;
}

void CredentialStore::remember(const QString &username, const QString &digest, const QObject *context,
                               std::function<void(bool)> done)
{
    // Nothing could be found again by its user name.
    if (!database.isOpen()) {
        deliver(this, context, done, false);
        return;
    }
    writeKeychain(username, digest,
                  [this, username, digest, waiter = QPointer<const QObject>(context), done](Answer answer) {
                      bool remembered = false;
                      if (answer == Answer::Done) {
                          // When the keychain took the digest, the table keeps the name with an
                          // empty password; if a digest had been there, flushLog copies the log
                          // back into the file and truncates it.
                          const bool hadDigest = !tableDigest(username).isEmpty();
                          // rememberInTable reports whether a row of the name exists afterwards,
                          // not whether the statement ran.
                          remembered = rememberInTable(username, QLatin1String(""));
                          if (hadDigest)
                              database.flushLog();
                      } else {
                          // NotFound or NoKeychain on a write: the digest goes into the table
                          // instead.
                          remembered = rememberInTable(username, digest);
                          noKeychain();
                      }
                      if (waiter && done)
                          done(remembered);
                  });
}

void CredentialStore::readDigest(const QString &username, const QObject *context,
                                 std::function<void(const QString &)> done)
{
    readKeychain(username, [this, username, waiter = QPointer<const QObject>(context),
                            done](Answer answer, const QString &digest) {
        // NotFound is no keychain failure: it falls back to the table without the signal.
        if (answer == Answer::NoKeychain)
            noKeychain();
        // An account remembered while no keychain answered has its digest in the table.
        const QString found = answer == Answer::Done && !digest.isEmpty() ? digest : tableDigest(username);
        if (waiter && done)
            done(found);
    });
}

void CredentialStore::migrate(const QObject *context, std::function<void()> done)
{
    // The digest of a name is its first row's, as the remembered login takes it.
    QStringList seen;
    // Example: rows (amy, d1), (amy, empty) and (bob, empty) give only amy, whose first row's
    // digest, d1, is the one moved.
    QStringList usernames;
    const QList<User> users = AccountStore(database).all();
    for (const User &user : users) {
        if (seen.contains(user.username))
            continue;
        seen.append(user.username);
        if (!user.password.isEmpty())
            usernames.append(user.username);
    }
    // Names go one at a time, each after the previous one's keychain answers.
    migrateNext(usernames, context, std::move(done));
}

void CredentialStore::migrateNext(QStringList usernames, const QObject *context, std::function<void()> done)
{
    if (usernames.isEmpty()) {
        deliver(this, context, done);
        return;
    }
    const QString username = usernames.takeFirst();
    const QString digest = tableDigest(username);
    // Once the context is gone the QPointer hands on null, so the remaining names are still moved
    // but the final deliver skips done.
    auto next = [this, usernames, waiter = QPointer<const QObject>(context), done] {
        migrateNext(usernames, waiter, done);
    };
    writeKeychain(username, digest, [this, username, digest, next](Answer written) {
        if (written != Answer::Done) {
            // A failed write leaves the digest in the table and goes on to the next name.
            noKeychain();
            next();
            return;
        }
        // Only what the keychain gives back leaves the table.
        readKeychain(username, [this, username, digest, next](Answer read, const QString &stored) {
            if (read == Answer::Done && stored == digest) {
                // The update empties the password of every row with that name, and flushLog then
                // clears the old digest out of the log.
                AccountStore(database).updatePassword(User{username, QLatin1String("")});
                database.flushLog();
            } else if (read == Answer::NoKeychain) {
                noKeychain();
            } else {
                qDebug() << "Keychain gave back another digest for" << username << "; it stays in the database";
            }
            next();
        });
    });
}

std::optional<User> CredentialStore::tableRow(const QString &username) const
{
    // The first row of the name, as the remembered login takes it.
    const QList<User> users = AccountStore(database).all();
    for (const User &user : users) {
        if (user.username == username)
            return user;
    }
    return std::nullopt;
}

QString CredentialStore::tableDigest(const QString &username) const
{
    const std::optional<User> row = tableRow(username);
    // A missing row and an empty password both give an empty string.
    return row ? row->password : QString();
}

bool CredentialStore::rememberInTable(const QString &username, const QString &digest)
{
    AccountStore(database).remember(User{username, digest});
    return tableRow(username).has_value();
}

void CredentialStore::writeKeychain(const QString &username, const QString &digest, std::function<void(Answer)> done)
{
    auto *job = new QKeychain::WritePasswordJob(APP_ID);
    job->setKey(keyOf(username));
    job->setTextData(digest);
    run(job, [done](Answer answer, QKeychain::Job *) { done(answer); });
}

void CredentialStore::readKeychain(const QString &username, std::function<void(Answer, const QString &)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(APP_ID);
    job->setKey(keyOf(username));
    run(job, [done](Answer answer, QKeychain::Job *finished) {
        const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished);
        // A failed or empty read hands on an empty string, which readDigest takes as no keychain
        // digest.
        done(answer, answer == Answer::Done && read ? read->textData() : QString());
    });
}

void CredentialStore::run(QKeychain::Job *job, JobDone done)
{
    if (stalled) {
        // Never started, so nothing refers to it.
        delete job;
        // Still deferred, so the answer never comes inside the caller's call; the null job is why
        // readKeychain checks the cast result.
        QTimer::singleShot(0, this, [done] { done(Answer::NoKeychain, nullptr); });
        return;
    }
    // A job is never deleted before it ends: the Secret Service's library calls
    // back into it whenever its request comes back. It deletes itself then.
    job->setAutoDelete(true);
    // Shared by the finished handler and the timer: whichever fires first answers, and the other
    // returns, so done runs exactly once.
    auto settled = std::make_shared<bool>(false);
    connect(job, &QKeychain::Job::finished, this, [settled, done](QKeychain::Job *finished) {
        if (*settled)
            return;
        *settled = true;
        switch (finished->error()) {
        case QKeychain::NoError:
            done(Answer::Done, finished);
            break;
        case QKeychain::EntryNotFound:
            done(Answer::NotFound, finished);
            break;
        default:
            qDebug() << "Keychain:" << finished->errorString();
            done(Answer::NoKeychain, finished);
            break;
        }
    });
    // Bound to this, the timer is dropped along with the store.
    QTimer::singleShot(timeoutMs, this, [this, settled, done] {
        if (*settled)
            return;
        *settled = true;
        stalled = true;
        qDebug() << "Keychain did not answer within" << timeoutMs << "ms";
        done(Answer::NoKeychain, nullptr);
    });
    job->start();
}

void CredentialStore::noKeychain()
{
    // Set on every failure, not just the first, since the log files may appear later.
    protectDataFolder();
    if (told)
        return;
    told = true;
    Q_EMIT keychainUnavailable(unavailableText());
}

void CredentialStore::protectDataFolder() const
{
#ifndef Q_OS_WIN
    const QString file = database.path();
    if (file.isEmpty())
        return;
    // Folder for the owner only (read, write, enter); the file and its existing log files for the
    // owner's read and write.
    QFile::setPermissions(QFileInfo(file).absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile::setPermissions(file, ownerOnly);
    for (const QLatin1String suffix : LOG_SUFFIXES) {
        if (QFileInfo::exists(file + suffix))
            QFile::setPermissions(file + suffix, ownerOnly);
    }
#endif
}
