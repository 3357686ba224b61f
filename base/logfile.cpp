/*
 * Appends timed, secret-masked lines to zamtu-batch.log under a mutex. The file is opened lazily
 * on the first write. A write that would push a non-empty file past maxBytes first rotates: the
 * numbered older files shift up by one, the oldest is dropped, and a fresh current file is opened.
 */
#include "base/logfile.h"

#include "base/secretfilter.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

constexpr QLatin1String BASE_NAME("zamtu-batch");
constexpr QLatin1String SUFFIX(".log");
constexpr QLatin1String LOG_FOLDER("/logs");
constexpr QLatin1String TIME_FORMAT("yyyy-MM-dd HH:mm:ss.zzz");

} // namespace

QString logFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + LOG_FOLDER;
}

LogFile::LogFile(const QString &folder, qint64 maxBytes, int kept)
    : folderPath(folder)
    , maxBytes(maxBytes)
    , kept(qMax(kept, 1))
{
}

QString LogFile::currentPath() const
{
    return folderPath + QLatin1Char('/') + BASE_NAME + SUFFIX;
}

QString LogFile::olderPath(int age) const
{
    return folderPath + QLatin1Char('/') + BASE_NAME + QLatin1Char('.') + QString::number(age) + SUFFIX;
}

void LogFile::write(const QString &line)
{
    // Built before taking the lock, since formatting and masking touch no shared state.
    const QByteArray bytes = (QDateTime::currentDateTime().toString(TIME_FORMAT) + QLatin1Char(' ')
                              + maskSecrets(line) + QLatin1Char('\n'))
                                 .toUtf8();
    QMutexLocker locker(&mutex);
    // If opening fails the line is dropped, and the next write tries to open again.
    if (!file.isOpen() && !openFile())
        return;
    // The size > 0 test lets a line larger than maxBytes go into an empty file instead of rotating
    // again on every write.
    if (file.size() > 0 && file.size() + bytes.size() > maxBytes) {
        rotate();
        if (!openFile())
            return;
    }
    file.write(bytes);
    // Written out at once: the program may be killed the next moment.
    file.flush();
}

bool LogFile::openFile()
{
    QDir().mkpath(folderPath);
    file.setFileName(currentPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void LogFile::rotate()
{
    file.close();
    // With kept = 5, this removes .4, then renames .3 to .4, .2 to .3, .1 to .2, and finally the
    // current file to .1.
    QFile::remove(olderPath(kept - 1));
    for (int age = kept - 2; age >= 1; --age)
        QFile::rename(olderPath(age), olderPath(age + 1));
    // With kept = 1 there are no older files, so the current file is simply deleted.
    if (kept > 1)
        QFile::rename(currentPath(), olderPath(1));
    else
        QFile::remove(currentPath());
}
