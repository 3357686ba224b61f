#include "messagecatcher.h"

#include <QGlobalStatic>
#include <QMutex>

namespace {

struct Caught
{
    QMutex mutex;
    QStringList messages;
};

// A message may still come while the program's statics are destroyed: once
// this one is gone, it is passed on and not recorded.
Q_GLOBAL_STATIC(Caught, caught)
QtMessageHandler previous = nullptr;

void catchMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (Caught *record = caught()) {
        QMutexLocker locker(&record->mutex);
        record->messages.append(message);
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

MessageCatcher::MessageCatcher()
{
    QMutexLocker locker(&caught->mutex);
    caught->messages.clear();
    previous = qInstallMessageHandler(catchMessage);
}

MessageCatcher::~MessageCatcher()
{
    qInstallMessageHandler(previous);
    QMutexLocker locker(&caught->mutex);
    caught->messages.clear();
}

QStringList MessageCatcher::messages() const
{
    QMutexLocker locker(&caught->mutex);
    return caught->messages;
}
