#include "batch/upload/folderwatch.h"

#include "batch/upload/imagereader.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStorageInfo>

#include <algorithm>

namespace {

// How often the files waiting to settle are looked at.
const int SETTLE_CHECK_MS = 250;
const qint64 NS_PER_MS = 1000000;
const int MS_PER_MINUTE = 60 * 1000;

// File systems that send no change notifications for what other machines do.
bool isNetworkFileSystem(const QString &folder)
{
    static const QList<QByteArray> types{"nfs", "nfs4", "cifs", "smb", "smb2", "smb3", "smbfs", "fuse.sshfs", "9p",
                                         "afs", "ncpfs"};
    return types.contains(QStorageInfo(folder).fileSystemType());
}

QFileInfoList entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

bool isUnderOrAt(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool isPartialOrLockName(const QString &fileName)
{
    static const QStringList suffixes{QStringLiteral(".part"), QStringLiteral(".crdownload"),
                                      QStringLiteral(".filepart"), QStringLiteral("~")};
    if (fileName.startsWith(QLatin1String("~$")) || fileName.startsWith(QLatin1String(".~lock."))
        || fileName.compare(QLatin1String("Thumbs.db"), Qt::CaseInsensitive) == 0)
        return true;
    if (fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(QLatin1String(".swp")))
        return true;
    return std::any_of(suffixes.cbegin(), suffixes.cend(),
                       [&fileName](const QString &suffix) { return fileName.endsWith(suffix, Qt::CaseInsensitive); });
}

FolderWatch::FolderWatch(QObject *parent)
    : QObject(parent)
{
    gatherTimer.setSingleShot(true);
    settleTimer.setInterval(SETTLE_CHECK_MS);
    connect(&gatherTimer, &QTimer::timeout, this, &FolderWatch::scanDirty);
    connect(&rescanTimer, &QTimer::timeout, this, &FolderWatch::rescanAll);
    connect(&settleTimer, &QTimer::timeout, this, &FolderWatch::checkPending);
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::start(const QString &folder, const QHash<QString, FileStamp> &alreadyKnown)
{
    stop();
    root = QDir(folder).absolutePath();
    known = alreadyKnown;
    watching = true;
    fellBackAlready = false;
    if (notifications && !isNetworkFileSystem(root)) {
        watcher = new QFileSystemWatcher(this);
        connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &changed) {
            dirty.insert(changed);
            if (!gatherTimer.isActive())
                gatherTimer.start(timing.gatherMs);
        });
    } else {
        fallBack();
    }
    rescanTimer.start(timing.rescanMs);
    // What changed between the walk and now is found by this first look.
    scanFolder(root, true);
}

void FolderWatch::stop()
{
    watching = false;
    delete watcher;
    watcher = nullptr;
    gatherTimer.stop();
    rescanTimer.stop();
    settleTimer.stop();
    pending.clear();
    dirty.clear();
}

void FolderWatch::forget(const QString &path)
{
    known.remove(path);
}

void FolderWatch::lookAgainAt(const QString &path)
{
    if (!watching)
        return;
    dirty.insert(QFileInfo(path).absolutePath());
    if (!gatherTimer.isActive())
        gatherTimer.start(timing.gatherMs);
}

void FolderWatch::watchFolder(const QString &folder)
{
    if (!watcher || watcher->directories().contains(folder))
        return;
    // The system's limit of watches reached: the rescans take over.
    if (!watcher->addPath(folder))
        fallBack();
}

void FolderWatch::scanFolder(const QString &folder, bool recursive)
{
    watchFolder(folder);
    QSet<QString> present;
    for (const QFileInfo &entry : entriesOf(folder)) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir()) {
            const bool isNew = !watcher || !watcher->directories().contains(path);
            if (recursive || isNew)
                scanFolder(path, true);
            continue;
        }
        const QString name = entry.fileName();
        if (!hasImageSuffix(name) || isPartialOrLockName(name))
            continue;
        present.insert(path);
        const FileStamp stamp = fileStamp(path);
        const auto offered = known.constFind(path);
        if (offered != known.cend() && *offered == stamp)
            continue;
        if (!pending.contains(path))
            pending.insert(path, stamp);
    }
    // Files gone from the folder: one that comes back is new.
    known.removeIf([&folder, &present](QHash<QString, FileStamp>::iterator it) {
        return QFileInfo(it.key()).absolutePath() == folder && !present.contains(it.key());
    });
    if (!pending.isEmpty() && !settleTimer.isActive())
        settleTimer.start();
}

void FolderWatch::scanDirty()
{
    const QSet<QString> folders = std::exchange(dirty, {});
    for (const QString &folder : folders) {
        if (!watching)
            return;
        if (QFileInfo(folder).isDir()) {
            scanFolder(folder, false);
            continue;
        }
        if (folder == root || !QFileInfo(root).isDir()) {
            stop();
            Q_EMIT rootGone();
            return;
        }
        // A folder removed: what was in it is forgotten, and it is watched
        // again should it come back (its parent's event brings it).
        if (watcher)
            watcher->removePath(folder);
        known.removeIf([&folder](QHash<QString, FileStamp>::iterator it) { return isUnderOrAt(it.key(), folder); });
        pending.removeIf([&folder](QHash<QString, FileStamp>::iterator it) { return isUnderOrAt(it.key(), folder); });
    }
}

void FolderWatch::rescanAll()
{
    if (!QFileInfo(root).isDir()) {
        stop();
        Q_EMIT rootGone();
        return;
    }
    Q_EMIT rescanning();
    if (watcher) {
        // Folders gone since are dropped; the look below watches the rest.
        const QStringList folders = watcher->directories();
        for (const QString &folder : folders) {
            if (!QFileInfo(folder).isDir())
                watcher->removePath(folder);
        }
    }
    scanFolder(root, true);
}

void FolderWatch::checkPending()
{
    const qint64 nowNs = stampClockNowNs();
    QStringList ready;
    for (auto it = pending.begin(); it != pending.end();) {
        const FileStamp stamp = fileStamp(it.key());
        if (!stamp.isValid()) {
            it = pending.erase(QHash<QString, FileStamp>::const_iterator(it));
            continue;
        }
        // Still changing: wait for it to be left alone.
        if (stamp != it.value()) {
            it.value() = stamp;
            ++it;
            continue;
        }
        const qint64 lastChangeNs = qMax(stamp.modifiedNs, stamp.changedNs);
        if (nowNs - lastChangeNs >= qint64(timing.settleMs) * NS_PER_MS) {
            known.insert(it.key(), stamp);
            ready.append(it.key());
            it = pending.erase(QHash<QString, FileStamp>::const_iterator(it));
            continue;
        }
        ++it;
    }
    if (pending.isEmpty())
        settleTimer.stop();
    ready.sort();
    for (const QString &path : std::as_const(ready)) {
        if (!watching)
            return;
        Q_EMIT settled(path);
    }
}

void FolderWatch::fallBack()
{
    if (fellBackAlready)
        return;
    fellBackAlready = true;
    const int minutes = qMax(1, (timing.rescanMs + MS_PER_MINUTE / 2) / MS_PER_MINUTE);
    Q_EMIT fellBack(QStringLiteral("无法监视全部文件夹，改为每 %1 分钟检查一次").arg(minutes));
}
