/*
 * Runs the credential store's asynchronous calls to completion on the event loop, and looks at
 * what the store left behind: in the database files on disk and, through the secret-tool command,
 * in the keychain. Each wait gives its call a context object and a completion that stores the
 * answer, then ends on the answer or after a time-out. Both keychain helpers pass the same
 * attribute list, so an entry written here is the one a lookup finds.
 */
#include "credentialcalls.h"

#include "base/constants.h"
#include "store/credentialstore.h"
#include "testsupport.h"

#include <QObject>
#include <QProcess>
#include <QTest>

#include <utility>

namespace {

// Far beyond a keychain request's own time-out.
constexpr int CALL_WAIT_MS = 20000;
constexpr int TOOL_WAIT_MS = 10000;
constexpr QLatin1String SECRET_TOOL("secret-tool");

template <typename T, typename Call>
std::optional<T> waitFor(Call call)
{
    std::optional<T> answer;
    // Ends before answer: a completion that comes too late is not called.
    QObject context;
    call(&context, [&answer](T value) { answer = std::move(value); });
    // Spins the event loop until the completion has stored an answer; if CALL_WAIT_MS pass first,
    // the result is nothing.
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, CALL_WAIT_MS))
        return std::nullopt;
    return answer;
}

// The attributes QtKeychain gives an entry. Stored with one less, it would be a
// second entry beside the program's, and a lookup could find either.
QStringList attributes(const QString &key)
{
    return {QStringLiteral("user"),   key,       QStringLiteral("server"),     APP_ID,
            QStringLiteral("type"),   QStringLiteral("plaintext"), QStringLiteral("xdg:schema"),
            QStringLiteral("org.qt.keychain")};
}

} // namespace

std::optional<bool> rememberAndWait(CredentialStore &store, const QString &username, const QString &digest)
{
    return waitFor<bool>([&](const QObject *context, auto done) { store.remember(username, digest, context, done); });
}

std::optional<QString> readDigestAndWait(CredentialStore &store, const QString &username)
{
    return waitFor<QString>([&](const QObject *context, auto done) { store.readDigest(username, context, done); });
}

bool migrateAndWait(CredentialStore &store)
{
    return waitFor<bool>([&](const QObject *context, auto done) {
               // migrate's completion carries no value, so it is wrapped to report true; only
               // whether it came in time counts.
               store.migrate(context, [done] { done(true); });
           })
        .has_value();
}

bool databaseFilesHold(const QString &file, const QByteArray &bytes)
{
    // SQLite keeps its write-ahead log and shared-memory index beside the file under these
    // suffixes, and bytes may sit there before they reach the main file.
    const QStringList paths{file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")};
    for (const QString &path : paths) {
        if (readFile(path).contains(bytes))
            return true;
    }
    return false;
}

QString keychainEntry(const QString &key)
{
    QProcess tool;
    tool.start(SECRET_TOOL, QStringList{QStringLiteral("lookup")} + attributes(key));
    // A time-out or any non-zero exit, as when no entry matches, gives an empty string.
    if (!tool.waitForFinished(TOOL_WAIT_MS) || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool setKeychainEntry(const QString &key, const QString &secret)
{
    QProcess tool;
    tool.start(SECRET_TOOL, QStringList{QStringLiteral("store"), QStringLiteral("--label=") + key}
                                + attributes(key));
    // secret-tool store reads the secret from standard input. Closing the channel ends that input
    // so the tool can finish.
    tool.write(secret.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(TOOL_WAIT_MS) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}
