#pragma once

#include "base/filestamp.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

// A picture file must be unchanged, and its last change at least this old,
// before a watch offers it: it may still be being written or copied.
inline constexpr int WATCH_SETTLE_MS = 2000;
// Events of a folder are gathered this long, then the folder is looked at once.
inline constexpr int WATCH_GATHER_MS = 300;
// The whole tree is looked at again this often, whatever the events said:
// a watcher misses what happens on network drives, and may drop events.
inline constexpr int WATCH_RESCAN_MS = 10 * 60 * 1000;

// Names of files being written or locked by other programs: never offered.
bool isPartialOrLockName(const QString &fileName);

// Watches a folder tree for picture files that appear or change and offers
// each once it has settled (docs/architecture.md, "The folder walk").
class FolderWatch : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        int settleMs = WATCH_SETTLE_MS;
        int gatherMs = WATCH_GATHER_MS;
        int rescanMs = WATCH_RESCAN_MS;
    };

    explicit FolderWatch(QObject *parent = nullptr);
    ~FolderWatch() override;

    // Starts watching root; known holds the files already dealt with, with
    // the stamps they had then.
    void start(const QString &root, const QHash<QString, FileStamp> &known);
    void stop();
    bool isWatching() const { return watching; }

    // Offers the file again the next time its folder is looked at, whether
    // it changed or not (its upload failed, or it changed while it was sent).
    void forget(const QString &path);
    // Looks at the file's folder again soon.
    void lookAgainAt(const QString &path);
    // Looks at the whole tree again now, as the rescan timer does (tests
    // count rescans with it instead of waiting for them).
    void rescanNow() { rescanAll(); }

    void setTiming(const Timing &timing) { this->timing = timing; }
    const Timing &currentTiming() const { return timing; }
    // Without notifications only the rescans find new files (for tests).
    void setNotifications(bool enabled) { notifications = enabled; }

Q_SIGNALS:
    // A picture file that is new or changed, and has settled.
    void settled(const QString &path);
    // A picture file that no decoded path reaches (undecodablenames.h) has
    // appeared, by the path it is shown with: told at once and once while it
    // is there, as it is never read.
    void undecodable(const QString &shownPath);
    // Not every folder can be watched: from now on only the rescans find
    // new files. Told once per watch.
    void fellBack(const QString &message);
    // A rescan of the whole tree is beginning.
    void rescanning();
    // The watched folder itself is gone; the watch has stopped.
    void rootGone();

private:
    // False when the folder was watched already.
    bool watchFolder(const QString &folder);
    void remember(const QString &path, const FileStamp &stamp);
    QHash<quint64, quint64> &knownIn(const QString &folder) { return known[folder]; }
    // A watch holds one entry per file for weeks: each is two numbers, the
    // key of the file's name in its folder and a digest of its stamp, not
    // the path and the stamp themselves.
    static quint64 keyOf(const QString &fileName);
    static quint64 digestOf(const FileStamp &stamp);
    // Compares what the folder holds with what was offered; new sub-folders
    // are watched and looked at in turn.
    void scanFolder(const QString &folder, bool recursive);
    // The part of a folder's look that finds what the listing leaves out.
    void scanUndecodable(const QString &folder, QSet<quint64> &present);
    void tellUndecodable();
    void scanDirty();
    void rescanAll();
    void checkPending();
    void fallBack();
    // A folder gone: it is watched again, and what it held offered again,
    // should it come back.
    void forgetFolder(const QString &folder);

    QFileSystemWatcher *watcher = nullptr;
    QString root;
    Timing timing;
    bool watching = false;
    bool notifications = true;
    bool fellBackAlready = false;
    // Files offered, by folder, then by the key of their name, with the
    // digest of the stamp they had then.
    QHash<QString, QHash<quint64, quint64>> known;
    QSet<QString> watchedFolders;
    QHash<QString, FileStamp> pending; // waiting to settle, with the stamp last seen
    QSet<QString> dirty;               // folders to look at when the gathering is over
    // Folders whose names do not decode, by the folder they were found in,
    // as they are shown: what is known of them goes when they go.
    QHash<QString, QSet<QString>> undecodableFolders;
    QStringList undecodableFound; // to be told once the look is over
    QTimer gatherTimer;
    QTimer rescanTimer;
    QTimer settleTimer;
};
