/*
 * Carries out an upload run's database work: the cross-process upload lock, the image queue, the
 * hash cache, the send journal, the registered pictures and the history. Most writers call
 * writes->open() first, so that each turn's writes gather into one transaction, and commit points
 * flush them. beginRun must come before the per-picture calls, because registeredPictures and the
 * run's account, domain and root are set there. endRun writes everything out and gives the lock
 * back.
 */
#include "batch/upload/uploadrecorder.h"

#include "batch/historyrow.h"
#include "batch/upload/uploadpicture.h"
#include "store/database.h"
#include "store/turnwrites.h"
#include "store/uploadjournal.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

namespace {

// Folders named in the line about pictures sent but not registered elsewhere.
const int FOLDERS_NAMED = 3;

// A slash is appended unless root already ends in one. So with root "/a/b", "/a/bc/x.jpg" is not
// under it but "/a/b/x.jpg" is.
bool isUnder(const QString &path, const QString &root)
{
    return path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

UploadRecorder::UploadRecorder(Database &database, QObject *parent)
    : QObject(parent)
    , database(database)
    , cache(database)
    , history(database)
    , uploadLock(database)
    , writes(new TurnWrites(database, this))
{
}

UploadRecorder::~UploadRecorder() = default;

bool UploadRecorder::lock()
{
    return uploadLock.tryLock();
}

// While this process holds the lock, the queue's rows are this run's own. Rows also count only
// when no other process holds the lock.
int UploadRecorder::unfinishedFromEarlier() const
{
    if (uploadLock.isLocked())
        return 0;
    const int unfinished = countUnfinishedImages(database);
    return unfinished > 0 && !UploadLock::isHeldElsewhere(database) ? unfinished : 0;
}

void UploadRecorder::beginRun(const QString &account, const QString &domain, const QString &root, bool dryRun,
                              bool recheck, bool rehash)
{
    this->account = account;
    this->domain = domain;
    this->root = root;
    this->dryRun = dryRun;
    this->rehash = rehash;
    // Replaces an earlier run's set. Without load() it stays empty, so with recheck isRegistered
    // is false for every picture.
    registeredPictures.emplace(database, account, domain);
    if (!recheck)
        registeredPictures->load();
    writes->open();
    if (!dryRun) {
        clearImages(database);
        history.removeExpired(QDateTime::currentMSecsSinceEpoch());
    }
    // Without the cache (--rehash) nothing is looked up, and so nothing is
    // pruned either; what is hashed is stored all the same.
    cache.load(rehash ? QString() : root);
}

void UploadRecorder::walkedAll()
{
    writes->open();
    cache.prune();
}

bool UploadRecorder::isRegistered(const UploadPicture &picture) const
{
    // False before beginRun and for a picture not yet hashed.
    return registeredPictures && !picture.md5.isEmpty()
        && registeredPictures->contains(picture.path, picture.stamp, picture.md5);
}

void UploadRecorder::found(const UploadPicture &picture)
{
    if (!dryRun)
        queue().insert(picture.id, picture.name, picture.path, picture.status());
}

void UploadRecorder::statusChanged(const UploadPicture &picture)
{
    if (!dryRun)
        queue().updateStatus(picture.id, picture.status());
}

void UploadRecorder::hashed(const UploadPicture &picture)
{
    // A cache entry needs both the stamp and the size, so a picture missing either is not stored.
    if (!picture.stamp.isValid() || !picture.size.isValid())
        return;
    writes->open();
    cache.store(picture.path, picture.stamp, {picture.md5, picture.size.width(), picture.size.height()},
                stampClockNowNs());
}

void UploadRecorder::aboutToSend(const UploadPicture &picture)
{
    // The turn's gathered writes are committed before the picture's md5 is journalled under this
    // account and domain.
    writes->commit();
    journal().record(picture.md5, picture.name, picture.path);
}

bool UploadRecorder::sentEarlier(const UploadPicture &picture) const
{
    return journal().contains(picture.md5);
}

void UploadRecorder::registered(const UploadPicture &picture)
{
    writes->open();
    // Once registration is confirmed, the journal no longer holds it. So sentEarlier turns false
    // and unregisteredElsewhere stops counting it.
    journal().remove(picture.md5);
    registeredPictures->record(picture.path, picture.stamp, picture.md5);
}

void UploadRecorder::finished(const UploadPicture &picture, qint64 nextTryMs)
{
    // A dry run did nothing; the walk's left-out files are no pictures of the run.
    if (dryRun || picture.state == UploadPicture::State::LeftOut)
        return;
    writes->open();
    history.add(historyRow(HistoryJob::Upload, account, picture,
                           {statusText(picture.status()), picture.path, picture.reason}, picture.path, picture.md5,
                           nextTryMs));
}

bool UploadRecorder::takeQueueAgain()
{
    if (!uploadLock.tryLock())
        return false;
    // Reopens the turn's writes and recreates the writer that endRun dropped, before the old rows
    // are cleared.
    queue();
    clearImages(database);
    return true;
}

void UploadRecorder::requeue(const UploadPicture &picture)
{
    queue().insert(picture.id, picture.name, picture.path, picture.status());
}

QString UploadRecorder::unregisteredElsewhere() const
{
    if (dryRun)
        return {};
    const QStringList paths = journal().paths();
    // QMap keeps the folders sorted, so the named ones are the first three in key order. For
    // example, five paths in four folders name three of them and add " 等 4 个目录".
    QMap<QString, int> folders;
    int count = 0;
    for (const QString &path : paths) {
        if (isUnder(path, root))
            continue;
        ++count;
        ++folders[QFileInfo(path).absolutePath()];
    }
    if (count == 0)
        return {};
    QStringList named;
    for (auto it = folders.cbegin(); it != folders.cend() && named.size() < FOLDERS_NAMED; ++it)
        named.append(it.key());
    QString where = named.join(tr("、"));
    if (folders.size() > FOLDERS_NAMED)
        where += tr(" 等 %n 个目录", nullptr, int(folders.size()));
    return tr("另有 %n 张图片已发送但尚未登记，不在本次目录中：%1；上传所在目录即可补登记", nullptr, count)
        .arg(where);
}

void UploadRecorder::endRun()
{
    // Pending writes are committed before the queue writer is dropped and the lock released.
    writes->commit();
    queueWriter.reset();
    uploadLock.unlock();
}

UploadJournal UploadRecorder::journal() const
{
    return UploadJournal(database, account, domain);
}

ImageQueueWriter &UploadRecorder::queue()
{
    // Opened on every call so that the queue's rows join the turn's transaction; the writer is
    // created only on first use.
    writes->open();
    if (!queueWriter)
        queueWriter = std::make_unique<ImageQueueWriter>(database);
    return *queueWriter;
}
