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

// Walks a folder tree and tells of each picture that meets the site's upload
// rules (readImage); the dynamic property "total" counts them, and each id is
// the count after it. How the walk goes: docs/architecture.md, "The folder walk".
class ImageReader : public QObject
{
    Q_OBJECT

public:
    explicit ImageReader(QObject *parent = nullptr);
    ~ImageReader() override;

    // The whole walk at once, then finishRead; ignored while a walk is in
    // progress (from a handler of readImage).
    void read(const QString &folder);

    // Starts a walk and restarts the count; ignored while one is in progress.
    void begin(const QString &folder);
    // Up to maxEntries more entries, fewer when a listing is not done yet;
    // emits finishRead when the walk is over, and is false from then on.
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

    // The picture selected last, while readImage is being handled; md5 only
    // when the cache had it.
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
