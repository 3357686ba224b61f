#pragma once

#include "base/filestamp.h"
#include "batch/upload/imagereader.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class FolderWatch;
class HashCache;

// Finds an upload run's pictures (the walk a slice at a time, then the watch's,
// and those looked at again) and hands each over as found or leftOut; the run
// decides what becomes of it.
class PictureSource : public QObject
{
    Q_OBJECT

public:
    // Whether the run holds the picture at path back from being looked at
    // again: under way (its end looks at its file again), or waiting before
    // it is taken again (offered again at the next look at its folder).
    using Holds = std::function<bool(const QString &path)>;

    explicit PictureSource(QObject *parent = nullptr);
    ~PictureSource() override;

    // Starts the walk of folder. cache (nullptr: none) must outlive it.
    void begin(const QString &folder, HashCache *cache);
    // Looks at the given picture files instead of a folder, a few a turn of
    // the event loop, then tells walkDone (such a walk is no complete one).
    void beginFiles(const QStringList &paths);
    // The walk that ended went through the whole folder.
    bool walkedWholeFolder() const { return files.isEmpty() && !listedFiles; }
    // Ends the walk and the watch.
    void cancel();
    void setHolds(Holds underWay, Holds waiting)
    {
        this->underWay = std::move(underWay);
        this->waiting = std::move(waiting);
    }

    // Goes on after the walk: watches the tree for pictures that appear or
    // change; what the walk handed over is offered again only when it changes.
    void watch();
    bool isWatching() const;
    FolderWatch *folderWatch() const { return watcher; }
    // A picture is done with: offered again only when its file changes.
    // When it changed while it was under way it is looked at again soon;
    // with offerAgain it is offered at the next look at its folder whatever.
    void done(const QString &path, const FileStamp &stamp, bool offerAgain);

    // The folder as the walk spells the paths under it.
    static QString rootOf(const QString &folder);

Q_SIGNALS:
    void found(const ImageReader::Found &picture);
    void leftOut(const ImageReader::Found &file, const QString &reason);
    // The walk went through the whole folder.
    void walkDone();
    // A rescan of the whole tree is beginning.
    void rescanning();
    void notice(const QString &line);
    // The watched folder is gone; the watch has stopped.
    void rootGone();

private:
    void walkSome();
    void offered(const QString &path);

    ImageReader *reader;
    FolderWatch *watcher;
    QTimer walkTimer;
    QString root;
    QStringList files; // of a walk over given files: those still to look at
    bool listedFiles = false;
    // What the walk handed over, with its stamp then, until the watch begins.
    QHash<QString, FileStamp> walked;
    Holds underWay;
    Holds waiting;
};
