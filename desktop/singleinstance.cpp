#include "desktop/singleinstance.h"

#include "base/userstate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace {

constexpr QLatin1String NAME_PREFIX("zamtu-batch-");
// Enough of the digest to tell members apart, short enough for a socket path.
const int NAME_DIGITS = 16;
constexpr char SHOW_REQUEST[] = "show\n";
// One attempt to reach the first instance; a start that is still setting up
// its socket is tried again until the caller's patience runs out.
const int CONNECT_MS = 100;
const int WRITE_MS = 500;
const int RETRY_PAUSE_MS = 50;

QString accountName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
}

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , name(name)
    , lock(QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock")))
{
    // Only a lock whose process is gone is stale, however old it is.
    lock.setStaleLockTime(0);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(SHOW_REQUEST))
                    Q_EMIT showRequested();
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    server.close();
}

QString SingleInstance::memberName()
{
    const QString folder = QFileInfo(UserState::filePath()).absolutePath();
    const QByteArray digest =
        QCryptographicHash::hash((folder + QLatin1Char('\n') + accountName()).toUtf8(), QCryptographicHash::Sha1);
    return NAME_PREFIX + QString::fromLatin1(digest.toHex().left(NAME_DIGITS));
}

QString SingleInstance::lockFilePath() const
{
    return QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock"));
}

SingleInstance::Claim SingleInstance::claim(int waitMs, Request request)
{
    const QDeadlineTimer deadline(waitMs);
    do {
        // The lock may fall free while we wait: its holder ended meanwhile.
        if (lock.tryLock(0) || takeOverOwnLeftover()) {
            // Without the socket later starts cannot reach this window, yet
            // the lock still keeps them from opening a second one.
            if (!listen())
                qWarning("SingleInstance: cannot listen on %s", qPrintable(name));
            return Claim::First;
        }
        if (tellFirst(request))
            return Claim::Told;
        QThread::msleep(RETRY_PAUSE_MS);
    } while (!deadline.hasExpired());
    return Claim::Unanswered;
}

bool SingleInstance::takeOverOwnLeftover()
{
    // A lock naming this very process was left by a killed one whose process
    // id the system has given to this start (Wine does so at once): no other
    // process can hold it.
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid != QCoreApplication::applicationPid())
        return false;
    return lock.removeStaleLockFile() && lock.tryLock(0);
}

bool SingleInstance::listen()
{
    // A socket file left by a process that crashed would refuse the name.
    QLocalServer::removeServer(name);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    return server.listen(name);
}

bool SingleInstance::tellFirst(Request request)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(CONNECT_MS))
        return false;
    if (request == Request::Nothing) {
        socket.disconnectFromServer();
        return true;
    }
    socket.write(SHOW_REQUEST);
    const bool written = socket.waitForBytesWritten(WRITE_MS);
    socket.disconnectFromServer();
    return written;
}
