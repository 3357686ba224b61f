#include "store/uploadlock.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSqlDatabase>

namespace {

const char LOCK_FILE[] = "/upload.lock";

QString lockPath()
{
    const QString database = QSqlDatabase::database().databaseName();
    return QFileInfo(database).absolutePath() + QLatin1String(LOCK_FILE);
}

} // namespace

UploadLock::UploadLock() = default;

UploadLock::~UploadLock() = default;

bool UploadLock::tryLock()
{
    if (isLocked())
        return true;
    file = std::make_unique<QLockFile>(lockPath());
    // Never stale by age: a run may go on for hours. A holder that has died
    // is found out all the same.
    file->setStaleLockTime(0);
    if (file->tryLock(0))
        return true;
    file.reset();
    return false;
}

void UploadLock::unlock()
{
    file.reset();
}

bool UploadLock::isHeldElsewhere()
{
    UploadLock probe;
    return !probe.tryLock();
}

bool UploadLock::isLocked() const
{
    return file && file->isLocked();
}
