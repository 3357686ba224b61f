#include "batch/upload/picturesource.h"

#include "batch/upload/folderwatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// The walk gives the event loop a turn after at most about this long, so that
// replies and repaints keep flowing while it goes on.
const int WALK_SLICE_MS = 10;

} // namespace

PictureSource::PictureSource(QObject *parent)
    : QObject(parent)
    , reader(new ImageReader(this))
    , watcher(new FolderWatch(this))
{
    walkTimer.setInterval(0);
    connect(&walkTimer, &QTimer::timeout, this, &PictureSource::walkSome);
    connect(reader, &ImageReader::readImage, this, [this] {
        const ImageReader::Found &picture = reader->lastFound();
        if (reader->isReading())
            walked.insert(picture.path, picture.stamp);
        Q_EMIT found(picture);
    });
    connect(reader, &ImageReader::leftOut, this, [this](const QString &path, const QString &reason) {
        ImageReader::Found file = reader->lastFound();
        file.path = path;
        file.name = QFileInfo(path).fileName();
        if (reader->isReading())
            walked.insert(path, file.stamp);
        Q_EMIT leftOut(file, reason);
    });
    connect(reader, &ImageReader::finishRead, this, &PictureSource::walkDone);
    connect(reader, &ImageReader::listed, this, [this] {
        if (reader->isReading())
            walkTimer.start();
    });
    connect(watcher, &FolderWatch::settled, this, &PictureSource::offered);
    connect(watcher, &FolderWatch::undecodable, reader, &ImageReader::examineUndecodable);
    connect(watcher, &FolderWatch::rescanning, this, &PictureSource::rescanning);
    connect(watcher, &FolderWatch::fellBack, this, &PictureSource::notice);
    connect(watcher, &FolderWatch::rootGone, this, &PictureSource::rootGone);
}

PictureSource::~PictureSource() = default;

QString PictureSource::rootOf(const QString &folder)
{
    return QDir(folder).absolutePath();
}

void PictureSource::begin(const QString &folder, HashCache *cache)
{
    root = rootOf(folder);
    files.clear();
    listedFiles = false;
    walked.clear();
    reader->begin(folder);
    reader->setHashCache(cache);
    walkTimer.start();
}

void PictureSource::beginFiles(const QStringList &paths)
{
    root.clear();
    walked.clear();
    files = paths;
    listedFiles = true;
    reader->setHashCache(nullptr);
    walkTimer.start();
}

void PictureSource::cancel()
{
    walkTimer.stop();
    files.clear();
    reader->cancel();
    walked.clear();
    if (watcher->isWatching())
        watcher->stop();
}

void PictureSource::walkSome()
{
    // Each entry may mean a picture's header read: the slice is measured
    // after every one.
    QElapsedTimer slice;
    slice.start();
    if (listedFiles) {
        while (!files.isEmpty() && slice.elapsed() < WALK_SLICE_MS)
            reader->examineFile(files.takeFirst());
        if (files.isEmpty()) {
            walkTimer.stop();
            Q_EMIT walkDone();
        }
        return;
    }
    while (reader->readSome(1) && !reader->isListing() && slice.elapsed() < WALK_SLICE_MS) {
    }
    // Waiting for a listing goes on when it is done (listed).
    if (!reader->isReading() || reader->isListing())
        walkTimer.stop();
}

void PictureSource::watch()
{
    watcher->start(root, walked);
    walked.clear();
    walked.squeeze();
}

bool PictureSource::isWatching() const
{
    return watcher->isWatching();
}

void PictureSource::offered(const QString &path)
{
    if (underWay && underWay(path))
        return; // its end looks at its file again
    if (waiting && waiting(path)) {
        watcher->forget(path);
        return;
    }
    reader->examineFile(path);
}

void PictureSource::done(const QString &path, const FileStamp &stamp, bool offerAgain)
{
    if (!watcher->isWatching())
        return;
    // Changed while it was read or sent: what was sent is not what is there.
    if (stamp.isValid() && fileStamp(path) != stamp) {
        watcher->forget(path);
        watcher->lookAgainAt(path);
    } else if (offerAgain) {
        watcher->forget(path);
    }
}
