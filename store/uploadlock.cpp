#include "store/uploadlock.h"

#include "store/database.h"

#include <QFileInfo>
#include <QLockFile>

namespace {

const char LOCK_FILE[] = "/upload.lock";

QString lockPath(const Database &database)
{
    return QFileInfo(database.path()).absolutePath() + QLatin1String(LOCK_FILE);
}

} // namespace

UploadLock::UploadLock(const Database &database)
    : database(database)
{
}

UploadLock::~UploadLock() = default;

bool UploadLock::tryLock()
{
    if (isLocked())
        return true;
    file = std::make_unique<QLockFile>(lockPath(database));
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

bool UploadLock::isHeldElsewhere(const Database &database)
{
    UploadLock probe(database);
    return !probe.tryLock();
}

bool UploadLock::isLocked() const
{
    return file && file->isLocked();
}
