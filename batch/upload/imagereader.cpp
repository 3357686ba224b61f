#include "batch/upload/imagereader.h"

#include "base/constants.h"
#include "base/debuglog.h"
#include "batch/filemd5.h"
#include "batch/upload/undecodablenames.h"
#include "store/hashcache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <limits>

namespace {

const char TOTAL[] = "total";
const int MIN_SIZE_SUM = 2000;
const char16_t FIRST_CHINESE = 0x4E00; // 一
const char16_t LAST_CHINESE = 0x9FA5;  // 龥

} // namespace

bool hasImageSuffix(const QString &fileName)
{
    static const QStringList suffixes = IMAGE_SUFFIXES.split(QLatin1Char(','));
    static const auto lengths = std::minmax_element(
        suffixes.cbegin(), suffixes.cend(), [](const QString &a, const QString &b) { return a.size() < b.size(); });
    // A name without a dot has no suffix of its own: the whole name stands in.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QStringView suffix = dot < 0 ? QStringView(fileName) : QStringView(fileName).mid(dot);
    // Most names are ruled out by their length alone, without a copy.
    if (suffix.size() < lengths.first->size() || suffix.size() > lengths.second->size())
        return false;
    return suffixes.contains(suffix.toString().toLower());
}

bool hasChineseCharacter(const QString &name)
{
    for (const QChar ch : name) {
        if (ch.unicode() >= FIRST_CHINESE && ch.unicode() <= LAST_CHINESE)
            return true;
    }
    return false;
}

QSize pictureSize(const QString &path)
{
    // Pipes, sockets and devices are no pictures, and reading one could block the
    // walk for good.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file);
    QSize size = reader.size();
    if (!size.isValid()) {
        // Formats without the size in their header (and files that are no
        // picture) are decoded in full, as a pixmap load would.
        file.seek(0);
        QImageReader decoder(&file);
        size = decoder.read().size();
    }
    countPictureBytes(file.pos());
    return size;
}

ImageReader::ImageReader(QObject *parent)
    : QObject(parent)
{
    connect(&listingWatcher, &QFutureWatcherBase::finished, this, &ImageReader::listed);
}

ImageReader::~ImageReader() = default;


void ImageReader::read(const QString &folder)
{
    if (reading)
        return;
    begin(folder);
    while (readSome(std::numeric_limits<int>::max())) {
        if (listing)
            listing->waitForFinished();
    }
}

void ImageReader::begin(const QString &folder)
{
    if (reading)
        return;
    reading = true;
    folders.clear();
    visitedFolders.clear();
    found = {};
    setProperty(TOTAL, 0);
    enterFolder(folder);
}

bool ImageReader::readSome(int maxEntries)
{
    for (int looked = 0; reading && looked < maxEntries;) {
        if (!takeListing())
            break;
        if (folders.empty()) {
            reading = false;
            visitedFolders.clear();
            Q_EMIT finishRead();
            break;
        }
        Folder &folder = folders.back();
        const qsizetype entries = folder.listing.entries.size();
        if (folder.next >= entries + folder.listing.undecodable.size()) {
            folders.pop_back();
            continue;
        }
        const qsizetype next = folder.next++;
        ++looked;
        if (next < entries)
            examine(folder.listing.entries.at(next));
        else
            examineUndecodable(folder.listing.undecodable.at(next - entries));
    }
    return reading;
}

void ImageReader::cancel()
{
    reading = false;
    folders.clear();
    visitedFolders.clear();
    // A listing in progress runs to its end on its own and is dropped.
    listing.reset();
    listingWatcher.setFuture({});
}

void ImageReader::enterFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).canonicalFilePath();
    if (canonical.isEmpty() || visitedFolders.contains(canonical))
        return;
    visitedFolders.insert(canonical);
    auto promise = std::make_shared<QPromise<Listing>>();
    listing = promise->future();
    listingWatcher.setFuture(*listing);
    promise->start();
    QThreadPool::globalInstance()->start([promise, folder] {
        Listing found{QDir(folder).entryInfoList(), {}};
        UndecodableEntries undecodable = undecodableEntries(folder);
        found.undecodable = std::move(undecodable.pictures);
        // Walked as folders of their own: visitedFolders keeps each to once.
        for (const QString &elsewhere : std::as_const(undecodable.foldersElsewhere))
            found.entries.append(QFileInfo(elsewhere));
        promise->addResult(std::move(found));
        promise->finish();
    });
}

bool ImageReader::takeListing()
{
    if (!listing)
        return true;
    if (!listing->isFinished())
        return false;
    folders.push_back({listing->result(), 0});
    listing.reset();
    return true;
}

void ImageReader::examineFile(const QString &path)
{
    examine(QFileInfo(path));
}

void ImageReader::leaveOut(const QString &path, QStringView reason)
{
    // Only picture files are worth a word: other files were never candidates.
    if (hasImageSuffix(path))
        Q_EMIT leftOut(path, reason.toString());
}

void ImageReader::examineUndecodable(const QString &shownPath)
{
    found = {};
    leaveOut(shownPath, LEFT_OUT_UNDECODABLE_NAME);
}

void ImageReader::examine(const QFileInfo &entry)
{
    const QString fileName = entry.fileName();
    if (fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return;
    if (entry.isFile() && !hasImageSuffix(fileName))
        return;
    if (entry.isDir()) {
        enterFolder(entry.absoluteFilePath());
        return;
    }

    const QString path = entry.absoluteFilePath();
    found = {};
    std::optional<KnownPicture> known;
    if (entry.isFile()) {
        found.stamp = fileStamp(path);
        // The bucket would refuse it after its whole upload: not worth a byte read.
        if (found.stamp.size > MAX_PICTURE_BYTES) {
            leaveOut(path, LEFT_OUT_TOO_LARGE);
            return;
        }
        if (cache)
            known = cache->lookup(path, found.stamp);
    }
    // An entry may know the file's MD5 without its size (a downloaded picture).
    const QSize size = known && known->width > 0 && known->height > 0 ? QSize(known->width, known->height)
                                                                      : pictureSize(path);
    found.size = size;
    if (known)
        found.md5 = known->md5;
    const int sum = size.isValid() ? size.width() + size.height() : 0;
    if (sum <= MIN_SIZE_SUM) {
        debugQuoted("Too small size：", path);
        leaveOut(path, size.isEmpty() ? LEFT_OUT_UNREADABLE : LEFT_OUT_TOO_SMALL);
        return;
    }
    if (!hasChineseCharacter(fileName)) {
        debugQuoted("Not find chinese word：", path);
        leaveOut(path, LEFT_OUT_NO_CHINESE);
        return;
    }

    const int total = property(TOTAL).toInt() + 1;
    setProperty(TOTAL, total);
    found.name = fileName;
    found.path = path;
    Q_EMIT readImage(total);
}
