#pragma once

#include "base/filestamp.h"

#include <QFileInfoList>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class HashCache;

// Why the walk leaves a picture file out: reasons as kept (base/resulttext.h).
inline constexpr QStringView LEFT_OUT_TOO_SMALL = u"" QT_TRANSLATE_NOOP("Result", "宽高和不大于2000");
inline constexpr QStringView LEFT_OUT_UNREADABLE = u"" QT_TRANSLATE_NOOP("Result", "无法读取图片");
inline constexpr QStringView LEFT_OUT_NO_CHINESE = u"" QT_TRANSLATE_NOOP("Result", "文件名不含中文");
// Its name, or a folder's on its path, is no valid UTF-8: no path reaches it.
inline constexpr QStringView LEFT_OUT_UNDECODABLE_NAME = u"" QT_TRANSLATE_NOOP("Result", "文件名编码无效");
// Larger than the bucket takes (MAX_PICTURE_BYTES).
inline constexpr QStringView LEFT_OUT_TOO_LARGE = u"" QT_TRANSLATE_NOOP("Result", "大于100MB");

// True when the file name ends in one of the picture suffixes (any letter case).
bool hasImageSuffix(const QString &fileName);

// True when the name holds at least one CJK unified ideograph from U+4E00 to U+9FA5.
bool hasChineseCharacter(const QString &name);

// Width and height of the picture at path, read from its header where the format
// records them there, decoded otherwise. An invalid size when it is no readable
// picture.
QSize pictureSize(const QString &path);

// Walks a folder tree, selects the pictures that meet the site's upload rules and
// tells of each one (readImage). The running count of selected pictures is
// the dynamic property "total"; each picture's id is the count after it.
//
// A walk is either done in one go (read) or a few entries at a time (begin,
// then readSome until it returns false), so that a batch run can let the event
// loop turn between the steps instead of running one inside the walk.
// Folders are listed on a worker thread: a folder of a hundred thousand files,
// or one on a slow network drive, takes long to list and sort. While a listing
// is in progress readSome looks at nothing (isListing), and listed is emitted
// when it is done.
//
// With a hash cache, a picture whose file is unchanged since it was hashed is
// not opened at all: its size and MD5 come from the cache.
//
// Picture files whose names Qt's listing leaves out (undecodablenames.h)
// are left out after the rest of their folder, by the name they are shown
// with; a picture larger than the bucket takes is left out before its header
// is read.
class ImageReader : public QObject
{
    Q_OBJECT

public:
    explicit ImageReader(QObject *parent = nullptr);
    ~ImageReader() override;

    // One complete, synchronous run: walks folder and emits
    // readImage for each selected picture, then finishRead once. A call made while
    // a run is in progress (from a handler of readImage) is ignored.
    void read(const QString &folder);

    // Starts a walk: restarts the count. Ignored while a
    // walk is in progress.
    void begin(const QString &folder);
    // Looks at up to maxEntries more entries, depth first, in the listing's
    // order, fewer when it comes to a folder whose listing is not done yet.
    // Emits finishRead when the walk is over; false from then on.
    bool readSome(int maxEntries);
    // True while the walk waits for a folder's listing.
    bool isListing() const { return listing && !listing->isFinished(); }
    // Ends a walk in progress without finishRead.
    void cancel();
    // Looks at one more file as the walk does, outside any walk: readImage
    // (with the next number) or leftOut follows at once.
    void examineFile(const QString &path);
    // The same for a picture file no decoded path reaches, by the path it is
    // shown with: leftOut follows at once.
    void examineUndecodable(const QString &shownPath);
    bool isReading() const { return reading; }

    // What the walk knows of the picture it selected last, while readImage is
    // being handled: its file name and path, its file's stamp, its size
    // and, from the cache, its MD5.
    struct Found
    {
        QString name;
        QString path;
        FileStamp stamp;
        QSize size;
        QString md5;
    };
    const Found &lastFound() const { return found; }

    // Pictures are looked up in cache, which must outlive the walk; nullptr
    // reads every picture's header.
    void setHashCache(HashCache *cache) { this->cache = cache; }

Q_SIGNALS:
    void readImage(int total);
    // A picture file that does not meet the rules, and the one it fails.
    void leftOut(const QString &path, const QString &reason);
    void finishRead();
    // A listing the walk waited for is done: readSome goes on.
    void listed();

private:
    struct Listing
    {
        QFileInfoList entries;
        QStringList undecodable; // shown paths of the pictures no decoded path reaches
    };
    struct Folder
    {
        Listing listing;
        qsizetype next = 0; // into the entries, then into the undecodable
    };

    void enterFolder(const QString &folder);
    // Takes in the listing once it is done; false while it is in progress.
    bool takeListing();
    void examine(const QFileInfo &entry);
    void leaveOut(const QString &path, QStringView reason);

    bool reading = false;
    HashCache *cache = nullptr;
    Found found;
    std::vector<Folder> folders; // the folders on the way down, innermost last
    std::optional<QFuture<Listing>> listing; // of the folder entered last, until taken in
    QFutureWatcher<Listing> listingWatcher;
    // Canonical paths of the folders walked in this run: links may lead back into
    // a folder already on the way, which would otherwise be walked without end.
    QSet<QString> visitedFolders;
};
