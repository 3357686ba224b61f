#include "batch/upload/uploadrun.h"

#include "api/api.h"
#include "batch/upload/imagereader.h"
#include "batch/upload/picturehasher.h"
#include "storage/ossapi.h"
#include "store/imagequeue.h"
#include "store/queuetransaction.h"
#include "store/uploadjournal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>

namespace {

// The walk gives the event loop a turn after at most about this long, so that
// replies and repaints keep flowing while it goes on.
const int WALK_SLICE_MS = 10;
// Folders named in the line about pictures sent but not registered elsewhere.
const int FOLDERS_NAMED = 3;

bool isAhead(UploadPicture::Step step)
{
    return step == UploadPicture::Step::Hashing || step == UploadPicture::Step::Probing
        || step == UploadPicture::Step::Sending;
}

// The folder as the walk spells the paths under it.
QString walkRoot(const QString &folder)
{
    return QDir(folder).absolutePath();
}

bool isUnder(const QString &path, const QString &root)
{
    return path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

UploadRun::UploadRun(Api *api, OSSApi *ossApi, Database *database, QObject *parent)
    : BatchRun(api, ossApi, parent)
    , database(database)
    , reader(new ImageReader(database, this))
    , hasher(new PictureHasher(this))
    , site(addService(QStringLiteral("站点"), Client::Site))
    , bucket(addService(QStringLiteral("存储桶"), Client::Storage))
    , pictureHost(addService(QStringLiteral("图片服务器"), Client::Storage))
    , cache(*database)
    , lock(*database)
{
    walkTimer.setInterval(0);
    connect(&walkTimer, &QTimer::timeout, this, &UploadRun::walkSome);
    connect(reader, &ImageReader::readImage, this, &UploadRun::readImage);
    connect(reader, &ImageReader::finishRead, this, &UploadRun::finishRead);
    connect(reader, &ImageReader::listed, this, [this] {
        if (reader->isReading())
            walkTimer.start();
    });
    connect(hasher, &PictureHasher::hashed, this, &UploadRun::finishHash);
    connect(ossApi, &OSSApi::finishExists, this, &UploadRun::finishExists);
    connect(ossApi, &OSSApi::finishUpload, this, &UploadRun::finishUpload);
    connect(api, &Api::successOss, this, &UploadRun::successOss);
    connect(api, &Api::failOss, this, &UploadRun::failOss);
}

UploadRun::~UploadRun()
{
    hasher->cancelAll();
    abandon();
}

QString UploadRun::busyText()
{
    return QStringLiteral("另一个上传正在进行");
}

int UploadRun::unfinishedFromEarlier() const
{
    if (lock.isLocked())
        return 0;
    const int unfinished = countUnfinishedImages(*database);
    return unfinished > 0 && !UploadLock::isHeldElsewhere(*database) ? unfinished : 0;
}

QString UploadRun::start(const QString &folder)
{
    if (isRunning())
        return {};
    if (!lock.tryLock())
        return busyText();
    hasher->cancelAll();
    pictures.clear();
    waiting.clear();
    ahead = 0;
    this->folder = folder;
    beginRun();
    walking = true;
    // The folder is listed on a worker thread while the cache loads here.
    reader->begin(folder);
    // Without the cache (--rehash) nothing is looked up, and so nothing is
    // pruned either; what is hashed is stored all the same.
    cache.load(rehash ? QString() : walkRoot(folder));
    reader->setHashCache(rehash ? nullptr : &cache);
    Q_EMIT runningChanged(true);
    Q_EMIT progressChanged();
    walkTimer.start();
    return {};
}

const UploadPicture *UploadRun::picture(int id) const
{
    return id >= 1 && id <= int(pictures.size()) ? &pictures.at(id - 1) : nullptr;
}

QString UploadRun::progressText() const
{
    return walking ? QStringLiteral("正在查找图片...") : BatchRun::progressText();
}

QString UploadRun::summary() const
{
    const Counters counts = counters();
    if (wasStopped()) {
        return QStringLiteral("上传已停止：总图片 %1，已经存在 %2，上传失败 %3，上传成功 %4，已停止 %5，用时 %6 秒")
            .arg(counts.total).arg(counts.skipped).arg(counts.failed).arg(counts.succeeded).arg(counts.stopped)
            .arg(seconds());
    }
    return QStringLiteral("上传完毕：总图片 %1，已经存在 %2，上传失败 %3，上传成功 %4，用时 %5 秒")
        .arg(counts.total).arg(counts.skipped).arg(counts.failed).arg(counts.succeeded).arg(seconds());
}

QList<QStringList> UploadRun::resultRows() const
{
    QList<QStringList> rows{{QStringLiteral("编号"), QStringLiteral("文件名"), QStringLiteral("路径"),
                             QStringLiteral("MD5"), QStringLiteral("状态"), QStringLiteral("原因")}};
    for (const UploadPicture &picture : pictures) {
        rows.append({QString::number(picture.id), picture.name, picture.path, picture.md5, statusText(picture.status),
                     picture.reason});
    }
    return rows;
}

ItemReport UploadRun::report(int index) const
{
    const UploadPicture &picture = pictures.at(index);
    return {statusText(picture.status), picture.path, picture.reason};
}

void UploadRun::walkSome()
{
    // Each entry may mean a picture's header read: the slice is measured
    // after every one.
    QElapsedTimer slice;
    slice.start();
    const QueueTransaction transaction(*database);
    while (reader->readSome(1) && !reader->isListing() && slice.elapsed() < WALK_SLICE_MS) {
    }
    // Waiting for a listing goes on when it is done (listed).
    if (!reader->isReading() || reader->isListing())
        walkTimer.stop();
}

void UploadRun::readImage(int total)
{
    if (total < 1)
        return;
    while (int(pictures.size()) < total) {
        UploadPicture picture;
        picture.id = int(pictures.size()) + 1;
        pictures.push_back(picture);
        addItem(ItemOutcome::Open, true);
    }
    UploadPicture &picture = pictures.at(total - 1);
    if (walking) {
        // The walk has just written its row: no need to read it back.
        const ImageReader::Found &found = reader->lastFound();
        picture.name = found.name;
        picture.path = found.path;
        picture.size = found.size;
        picture.md5 = found.md5;
    }
    enter(total - 1);
}

void UploadRun::finishRead()
{
    walking = false;
    Q_EMIT logLine(QStringLiteral("图片读取完毕！"));
    {
        // The walk saw every file under the folder: entries of files it did
        // not see are of files that are gone.
        const QueueTransaction transaction(*database);
        cache.prune();
    }
    Q_EMIT progressChanged();
    checkDone();
}

void UploadRun::enter(int index)
{
    UploadPicture &picture = pictures.at(index);
    picture.reason.clear();
    setStep(index, Step::Reading);
    waitFor(index, nullptr);
    if (picture.path.isEmpty()) {
        const ImageRecord record = findImageById(*database, picture.id);
        if (record.path.isEmpty()) {
            // Without its row the picture has no file to read, send or name.
            finish(index, ImageStatus::ReadFailed, QStringLiteral("找不到图片记录：") + QString::number(picture.id),
                   QStringLiteral("找不到图片记录"));
            return;
        }
        picture.name = record.name;
        picture.path = record.path;
    }
    waiting.push_back(index);
    admitMore();
}

void UploadRun::admitMore()
{
    while (ahead < runPolicy().hashAhead && !waiting.empty()) {
        const int index = waiting.front();
        waiting.pop_front();
        UploadPicture &picture = pictures.at(index);
        if (!isOpen(index) || picture.step != Step::Reading)
            continue;
        // Its MD5 from the cache: straight on to the probe.
        if (!picture.md5.isEmpty()) {
            Q_EMIT logLine(QStringLiteral("开始上传：") + picture.path);
            startStep(index, Step::Probing);
            continue;
        }
        // The stamp from before the read goes with the MD5 into the cache: a
        // change while it is read shows next time.
        picture.stamp = fileStamp(picture.path);
        setStep(index, Step::Hashing);
        hasher->hash(picture.id, picture.path);
    }
}

void UploadRun::finishHash(int id, const QString &md5)
{
    const int index = id - 1;
    if (index < 0 || index >= int(pictures.size()) || !isOpen(index) || pictures.at(index).step != Step::Hashing)
        return;
    UploadPicture &picture = pictures.at(index);
    if (md5.isEmpty()) {
        finish(index, ImageStatus::ReadFailed, QStringLiteral("读取失败：") + picture.path,
               QStringLiteral("无法读取文件"));
        return;
    }
    picture.md5 = md5;
    if (picture.stamp.isValid() && picture.size.isValid())
        cache.store(picture.path, picture.stamp, {md5, picture.size.width(), picture.size.height()},
                    stampClockNowNs());
    Q_EMIT logLine(QStringLiteral("开始上传：") + picture.path);
    startStep(index, Step::Probing);
}

void UploadRun::startStep(int index, Step step)
{
    UploadPicture &picture = pictures.at(index);
    setStep(index, step);
    Service *service = serviceFor(step);
    waitFor(index, service);
    if (step == Step::Sending && !service->health.isDown()) {
        Q_EMIT logLine(QStringLiteral("发送图片：") + picture.path);
        setStatus(index, ImageStatus::Sending);
        // Entered before it is sent: an upload that reaches the bucket but
        // whose registration never comes is found again by a later run.
        journal().record(picture.md5, picture.name, picture.path);
    }
    sendItem(index);
}

void UploadRun::setStep(int index, Step step)
{
    UploadPicture &picture = pictures.at(index);
    const bool wasAhead = isAhead(picture.step);
    picture.step = step;
    ahead += int(isAhead(step)) - int(wasAhead);
    if (wasAhead && !isAhead(step))
        admitMore();
}

void UploadRun::sendItem(int index)
{
    if (failIfServiceDown(index))
        return;
    const UploadPicture &picture = pictures.at(index);
    switch (picture.step) {
    case Step::Probing:
        setTicket(index, ossApi->exists(picture.id, picture.md5));
        break;
    case Step::Sending:
        setTicket(index, ossApi->upload(picture.id, picture.md5, picture.path));
        break;
    case Step::Registering:
        setTicket(index, api->oss(picture.id, picture.md5, picture.name));
        break;
    case Step::Reading:
    case Step::Hashing:
    case Step::Done:
        break;
    }
}

int UploadRun::waitingAt(int id, Step step, const TransferOutcome *outcome)
{
    if (!isRunning() || (outcome && outcome->isCancelled()))
        return -1;
    const int index = id - 1;
    if (index < 0 || index >= int(pictures.size()) || pictures.at(index).step != step || ticket(index) == 0)
        return -1;
    clearTicket(index);
    return index;
}

BatchRun::Service *UploadRun::serviceFor(Step step)
{
    switch (step) {
    case Step::Probing:
        return &pictureHost;
    case Step::Sending:
        return &bucket;
    case Step::Registering:
        return &site;
    case Step::Reading:
    case Step::Hashing:
    case Step::Done:
        break;
    }
    return nullptr;
}

void UploadRun::failAtStep(int index, const QString &reason)
{
    const UploadPicture &picture = pictures.at(index);
    switch (picture.step) {
    case Step::Probing:
        finish(index, ImageStatus::OssFailed, withReason(QStringLiteral("查询失败：") + picture.path, reason), reason);
        break;
    case Step::Sending:
        finish(index, ImageStatus::OssFailed, withReason(QStringLiteral("发送失败：") + picture.path, reason), reason);
        break;
    case Step::Registering:
        finish(index, ImageStatus::RegisterFailed, withReason(QStringLiteral("登记失败：") + picture.path, reason),
               reason);
        break;
    case Step::Reading:
    case Step::Hashing:
    case Step::Done:
        break;
    }
}

void UploadRun::finishExists(bool exists, int id, const QString &, const TransferOutcome &outcome)
{
    const int index = waitingAt(id, Step::Probing, &outcome);
    if (index < 0 || record(pictureHost, outcome, index))
        return;
    UploadPicture &picture = pictures.at(index);
    if (exists && journal().contains(picture.md5)) {
        // Sent by an earlier run whose registration never came through.
        picture.stored = true;
        Q_EMIT logLine(QStringLiteral("补登记：") + picture.path);
        setStatus(index, ImageStatus::OssDone);
        startStep(index, Step::Registering);
        return;
    }
    if (exists) {
        finish(index, ImageStatus::Exists, QStringLiteral("图片已存在：") + picture.path);
        return;
    }
    if (outcome.isTransient() && retryLater(index, outcome))
        return;
    // A key that is not stored, and any other answer, counts as absence.
    startStep(index, Step::Sending);
}

void UploadRun::finishUpload(bool success, int id, const QString &, const TransferOutcome &outcome)
{
    const int index = waitingAt(id, Step::Sending, &outcome);
    if (index < 0 || record(bucket, outcome, index))
        return;
    if (success) {
        UploadPicture &picture = pictures.at(index);
        picture.stored = true;
        Q_EMIT logLine(QStringLiteral("发送成功：") + picture.path);
        setStatus(index, ImageStatus::OssDone);
        startStep(index, Step::Registering);
        return;
    }
    if (outcome.isTransient() && retryLater(index, outcome))
        return;
    failAtStep(index, outcome.reason);
}

void UploadRun::successOss(int id, const QString &)
{
    const int index = waitingAt(id, Step::Registering);
    if (index < 0 || record(site, TransferOutcome{}, index))
        return;
    const UploadPicture &picture = pictures.at(index);
    journal().remove(picture.md5);
    finish(index, ImageStatus::Uploaded, QStringLiteral("上传成功：") + picture.path);
}

void UploadRun::failOss(int id, const QString &, const TransferOutcome &outcome)
{
    // Never tried again by itself: the site may have recorded it already. It
    // stays in the journal, for a later run to register.
    const int index = waitingAt(id, Step::Registering, &outcome);
    if (index < 0 || record(site, outcome, index))
        return;
    failAtStep(index, outcome.reason);
}

QString UploadRun::itemLabel(int index) const
{
    return pictures.at(index).path;
}

void UploadRun::endItem(int index, ItemOutcome outcome, const QString &reason)
{
    if (outcome == ItemOutcome::Stopped)
        finish(index, ImageStatus::Stopped, QString());
    else
        failAtStep(index, reason);
}

void UploadRun::restartItem(int index)
{
    UploadPicture &picture = pictures.at(index);
    if (picture.md5.isEmpty()) {
        setStatus(index, ImageStatus::Ready);
        enter(index);
        return;
    }
    // In the bucket already: only the registration is missing.
    setStatus(index, picture.stored ? ImageStatus::OssDone : ImageStatus::Ready);
    picture.reason.clear();
    Q_EMIT logLine(QStringLiteral("开始上传：") + picture.path);
    startStep(index, picture.stored ? Step::Registering : Step::Probing);
}

void UploadRun::stopOwnWork()
{
    walkTimer.stop();
    reader->cancel();
    walking = false;
    waiting.clear();
    hasher->cancelAll();
}

QString UploadRun::prepareRetry()
{
    return lock.tryLock() ? QString() : busyText();
}

void UploadRun::retryOwnWork()
{
    // Another copy of the program may have run an upload since: the queue is
    // this run's again.
    clearImages(*database);
    for (const UploadPicture &picture : pictures)
        queue().insert(picture.id, picture.name, picture.path, picture.status);
}

void UploadRun::runEnding()
{
    if (hasStarted())
        tellUnregisteredElsewhere();
    queueWriter.reset();
    lock.unlock();
}

UploadJournal UploadRun::journal() const
{
    return UploadJournal(*database, api->account(), api->siteDomain());
}

ImageQueueWriter &UploadRun::queue()
{
    if (!queueWriter)
        queueWriter = std::make_unique<ImageQueueWriter>(*database);
    return *queueWriter;
}

void UploadRun::tellUnregisteredElsewhere()
{
    const QString root = walkRoot(folder);
    const QStringList paths = journal().paths();
    QMap<QString, int> folders;
    int count = 0;
    for (const QString &path : paths) {
        if (isUnder(path, root))
            continue;
        ++count;
        ++folders[QFileInfo(path).absolutePath()];
    }
    if (count == 0)
        return;
    QStringList named;
    for (auto it = folders.cbegin(); it != folders.cend() && named.size() < FOLDERS_NAMED; ++it)
        named.append(it.key());
    QString where = named.join(QStringLiteral("、"));
    if (folders.size() > FOLDERS_NAMED)
        where += QStringLiteral(" 等 %1 个目录").arg(folders.size());
    Q_EMIT notice(QStringLiteral("另有 %1 张图片已发送但尚未登记，不在本次目录中：%2；上传所在目录即可补登记")
                      .arg(count)
                      .arg(where));
}

void UploadRun::beginChanges()
{
    transactions.emplace_back(*database);
}

void UploadRun::endChanges()
{
    transactions.pop_back();
}

void UploadRun::setStatus(int index, ImageStatus status)
{
    UploadPicture &picture = pictures.at(index);
    picture.status = status;
    setOutcome(index, outcomeOf(status));
    queue().updateStatus(picture.id, status);
}

void UploadRun::finish(int index, ImageStatus status, const QString &line, const QString &reason)
{
    UploadPicture &picture = pictures.at(index);
    setStep(index, Step::Done);
    picture.reason = reason;
    setStatus(index, status);
    if (!line.isEmpty())
        Q_EMIT logLine(line);
    finishItem(index, outcomeOf(status));
}
