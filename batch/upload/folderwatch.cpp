/*
 * Watches a folder tree and emits settled for each picture file that is new or changed, once it
 * has held still. Folder events gather in dirty until gatherTimer runs scanDirty, and rescanTimer
 * repeats the whole look, the only source of news after fallBack. Each look compares a file's name
 * key and stamp digest with known, and queues the differences in pending. checkPending polls
 * pending until each file has settled. Pictures whose names do not decode are collected during a
 * look and emitted after it.
 */
#include "batch/upload/folderwatch.h"

#include "batch/upload/imagereader.h"
#include "batch/upload/undecodablenames.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStorageInfo>

#include <algorithm>

namespace {

// How often the files waiting to settle are looked at.
const int SETTLE_CHECK_MS = 250;
const qint64 NS_PER_MS = 1000000;
const int MS_PER_SECOND = 1000;
const int MS_PER_MINUTE = 60 * MS_PER_SECOND;

// File systems that send no change notifications for what other machines do.
bool isNetworkFileSystem(const QString &folder)
{
    // Matched exactly against QStorageInfo's file system type, so a root on any of these gets no
    // watcher and relies on rescans.
    static const QList<QByteArray> types{"nfs", "nfs4", "cifs", "smb", "smb2", "smb3", "smbfs", "fuse.sshfs", "9p",
                                         "afs", "ncpfs"};
    return types.contains(QStorageInfo(folder).fileSystemType());
}


bool isUnderOrAt(const QString &path, const QString &folder)
{
    // The slash keeps a sibling from matching: /a/bc is not under /a, while /a and /a/b are.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool isPartialOrLockName(const QString &fileName)
{
    static const QStringList suffixes{QStringLiteral(".part"), QStringLiteral(".crdownload"),
                                      QStringLiteral(".filepart"), QStringLiteral("~")};
    // The suffix test below is case-insensitive, so X.PART counts too; the Thumbs.db test is as
    // well.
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
    // Only the gather timer is single-shot, so a burst of events costs one look; the rescan and
    // settle timers repeat until stopped.
    gatherTimer.setSingleShot(true);
    settleTimer.setInterval(SETTLE_CHECK_MS);
    connect(&gatherTimer, &QTimer::timeout, this, &FolderWatch::scanDirty);
    connect(&rescanTimer, &QTimer::timeout, this, &FolderWatch::rescanAll);
    connect(&settleTimer, &QTimer::timeout, this, &FolderWatch::checkPending);
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::start(const QString &folder, const QHash<QString, FileStamp> &alreadyKnown)
{
    // stop keeps known, so known is cleared here and rebuilt from alreadyKnown; stop drops the old
    // watcher, the timers and pending.
    stop();
    root = QDir(folder).absolutePath();
    known.clear();
    for (auto it = alreadyKnown.cbegin(); it != alreadyKnown.cend(); ++it)
        remember(it.key(), it.value());
    watching = true;
    fellBackAlready = false;
    if (notifications && !isNetworkFileSystem(root)) {
        watcher = new QFileSystemWatcher(this);
        // Events only mark the folder; a running gather timer is not restarted, so a steady stream
        // of events still gives one look every gatherMs.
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
    tellUndecodable();
}

void FolderWatch::stop()
{
    watching = false;
    delete watcher;
    watcher = nullptr;
    watchedFolders.clear();
    gatherTimer.stop();
    rescanTimer.stop();
    settleTimer.stop();
    pending.clear();
    dirty.clear();
    undecodableFolders.clear();
    undecodableFound.clear();
}

quint64 FolderWatch::keyOf(const QString &fileName)
{
    return quint64(qHash(fileName, 0));
}

quint64 FolderWatch::digestOf(const FileStamp &stamp)
{
    return quint64(qHashMulti(0, stamp.size, stamp.modifiedNs, stamp.changedNs, stamp.inode));
}

void FolderWatch::forget(const QString &path)
{
    const QFileInfo file(path);
    // Dropping the entry means the next look finds no match and queues the file, changed or not.
    knownIn(file.absolutePath()).remove(keyOf(file.fileName()));
}

void FolderWatch::remember(const QString &path, const FileStamp &stamp)
{
    const QFileInfo file(path);
    knownIn(file.absolutePath()).insert(keyOf(file.fileName()), digestOf(stamp));
}

void FolderWatch::lookAgainAt(const QString &path)
{
    if (!watching)
        return;
    dirty.insert(QFileInfo(path).absolutePath());
    if (!gatherTimer.isActive())
        gatherTimer.start(timing.gatherMs);
}

bool FolderWatch::watchFolder(const QString &folder)
{
    if (watchedFolders.contains(folder))
        return false;
    watchedFolders.insert(folder);
    // The system's limit of watches reached: the rescans take over.
    if (watcher && !watcher->addPath(folder))
        fallBack();
    return true;
}

void FolderWatch::scanFolder(const QString &folder, bool recursive)
{
    watchFolder(folder);
    QHash<quint64, quint64> &offered = knownIn(folder);
    QSet<quint64> present;
    // One entry at a time: a folder of a hundred thousand pictures is never
    // held as a list, which would leave the heap that much larger for good.
    QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        const QString path = entry.absoluteFilePath();
        if (entry.isDir()) {
            // A sub-folder already watched is skipped in a non-recursive look, since its own
            // events cover it; an unwatched one is walked whole.
            if (recursive || !watchedFolders.contains(path))
                scanFolder(path, true);
            continue;
        }
        const QString name = entry.fileName();
        if (!hasImageSuffix(name) || isPartialOrLockName(name))
            continue;
        const quint64 key = keyOf(name);
        present.insert(key);
        const FileStamp stamp = fileStamp(path);
        const auto found = offered.constFind(key);
        // Same key and same digest: offered before and unchanged since.
        if (found != offered.cend() && *found == digestOf(stamp))
            continue;
        // A file already waiting keeps the stamp last seen, so a look does not reset its settling.
        if (!pending.contains(path))
            pending.insert(path, stamp);
    }
    // Runs before the pruning so that undecodable pictures directly in this folder count as
    // present.
    scanUndecodable(folder, present);
    // Files gone from the folder: one that comes back is new.
    offered.removeIf([&present](QHash<quint64, quint64>::iterator it) { return !present.contains(it.key()); });
    if (!pending.isEmpty() && !settleTimer.isActive())
        settleTimer.start();
}

void FolderWatch::scanUndecodable(const QString &folder, QSet<quint64> &present)
{
    QHash<QString, QSet<quint64>> presentBelow; // in folders whose names do not decode
    const QStringList pictures = undecodableEntries(folder).pictures;
    for (const QString &path : pictures) {
        const QFileInfo file(path);
        const QString in = file.absolutePath();
        const QString name = file.fileName();
        if (isPartialOrLockName(name))
            continue;
        const quint64 key = keyOf(name);
        if (in == folder)
            present.insert(key);
        else
            presentBelow[in].insert(key);
        // Its name alone decides: what becomes of its content does not count.
        QHash<quint64, quint64> &told = knownIn(in);
        // The value 0 only marks the name as told; content changes are never compared, so each
        // such picture is told once while it is present.
        if (!told.contains(key)) {
            told.insert(key, 0);
            undecodableFound.append(path);
        }
    }
    const QSet<QString> before = undecodableFolders.value(folder);
    // Undecodable folders found under this one in an earlier look that now hold no pictures lose
    // their known entries.
    for (const QString &gone : before) {
        if (!presentBelow.contains(gone))
            known.remove(gone);
    }
    for (auto it = presentBelow.cbegin(); it != presentBelow.cend(); ++it) {
        const QSet<quint64> &there = it.value();
        knownIn(it.key()).removeIf(
            [&there](QHash<quint64, quint64>::iterator entry) { return !there.contains(entry.key()); });
    }
    if (presentBelow.isEmpty())
        undecodableFolders.remove(folder);
    else
        undecodableFolders.insert(folder, QSet<QString>(presentBelow.keyBegin(), presentBelow.keyEnd()));
}

void FolderWatch::tellUndecodable()
{
    // Taken out before emitting: a slot that stops the watch ends the loop, and a look started by
    // a slot fills a fresh list.
    const QStringList paths = std::exchange(undecodableFound, {});
    for (const QString &path : paths) {
        if (!watching)
            return;
        Q_EMIT undecodable(path);
    }
}

void FolderWatch::scanDirty()
{
    const QSet<QString> folders = std::exchange(dirty, {});
    for (const QString &folder : folders) {
        if (!watching)
            return;
        if (QFileInfo(folder).isDir()) {
            // Removed and made again: its old watch went with it.
            const bool watchLost = watcher && !watcher->directories().contains(folder);
            if (watchLost)
                watchedFolders.remove(folder);
            scanFolder(folder, watchLost);
            continue;
        }
        // Losing the root itself, or any folder while the root is gone, ends the watch.
        if (folder == root || !QFileInfo(root).isDir()) {
            stop();
            Q_EMIT rootGone();
            return;
        }
        // A folder removed: what was in it is forgotten, and it is watched
        // again should it come back (its parent's event brings it).
        forgetFolder(folder);
    }
    tellUndecodable();
}

void FolderWatch::rescanAll()
{
    if (!QFileInfo(root).isDir()) {
        stop();
        Q_EMIT rootGone();
        return;
    }
    Q_EMIT rescanning();
    // Folders gone since are dropped; the look below watches the rest.
    const QSet<QString> folders = watchedFolders;
    for (const QString &folder : folders) {
        if (!QFileInfo(folder).isDir())
            forgetFolder(folder);
    }
    scanFolder(root, true);
    tellUndecodable();
}

void FolderWatch::checkPending()
{
    const qint64 nowNs = stampClockNowNs();
    QStringList ready;
    const QStringList paths = pending.keys();
    for (const QString &path : paths) {
        const FileStamp stamp = fileStamp(path);
        // An invalid stamp drops the file without an offer.
        if (!stamp.isValid()) {
            pending.remove(path);
            continue;
        }
        // Still changing: wait for it to be left alone.
        FileStamp &seen = pending[path];
        // A file must show the same stamp on two checks in a row, 250 ms apart, before its age
        // counts.
        if (stamp != seen) {
            seen = stamp;
            continue;
        }
        const qint64 lastChangeNs = qMax(stamp.modifiedNs, stamp.changedNs);
        // With settleMs 2000 the limit is 2,000,000,000 ns: a file last changed at time t is ready
        // at the first check from t + 2 s on.
        if (nowNs - lastChangeNs >= qint64(timing.settleMs) * NS_PER_MS) {
            remember(path, stamp);
            ready.append(path);
            pending.remove(path);
        }
    }
    if (pending.isEmpty())
        settleTimer.stop();
    // Sorted for a steady order; a slot that stops the watch cuts off the rest.
    ready.sort();
    for (const QString &path : std::as_const(ready)) {
        if (!watching)
            return;
        Q_EMIT settled(path);
    }
}

void FolderWatch::forgetFolder(const QString &folder)
{
    if (watcher)
        watcher->removePath(folder);
    watchedFolders.remove(folder);
    known.remove(folder);
    const QSet<QString> below = undecodableFolders.take(folder);
    for (const QString &inside : below)
        known.remove(inside);
    // Pending files in the folder, or in any folder below it, are dropped too.
    pending.removeIf([&folder](QHash<QString, FileStamp>::iterator it) { return isUnderOrAt(it.key(), folder); });
}

void FolderWatch::fallBack()
{
    // Reset by start, so fellBack is emitted at most once per watch.
    if (fellBackAlready)
        return;
    fellBackAlready = true;
    // Under a minute (a short rescanSeconds) in seconds, otherwise in minutes.
    const QString every = timing.rescanMs < MS_PER_MINUTE
        ? tr("%n 秒", nullptr, qMax(1, (timing.rescanMs + MS_PER_SECOND / 2) / MS_PER_SECOND))
        : tr("%n 分钟", nullptr, (timing.rescanMs + MS_PER_MINUTE / 2) / MS_PER_MINUTE);
    Q_EMIT fellBack(tr("无法监视全部文件夹，改为每 %1检查一次").arg(every));
}
