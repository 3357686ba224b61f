#include "batch/upload/uploadrun.h"

#include "api/api.h"
#include "base/transferoutcome.h"
#include "batch/upload/folderwatch.h"
#include "batch/upload/imagereader.h"
#include "batch/upload/picturehasher.h"
#include "storage/ossapi.h"
#include "store/imagequeue.h"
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
    , reader(new ImageReader(this))
    , hasher(new PictureHasher(this))
    , watcher(new FolderWatch(this))
    , site(addService(QStringLiteral("站点")))
    , bucket(addService(QStringLiteral("存储桶")))
    , pictureHost(addService(QStringLiteral("图片服务器")))
    , cache(*database)
    , lock(*database)
{
    walkTimer.setInterval(0);
    connect(&walkTimer, &QTimer::timeout, this, &UploadRun::walkSome);
    commitTimer.setSingleShot(true);
    commitTimer.setInterval(0);
    connect(&commitTimer, &QTimer::timeout, this, &UploadRun::commitWrites);
    connect(reader, &ImageReader::readImage, this, &UploadRun::found);
    connect(reader, &ImageReader::leftOut, this, &UploadRun::leaveOut);
    connect(reader, &ImageReader::finishRead, this, &UploadRun::walkDone);
    connect(watcher, &FolderWatch::settled, this, &UploadRun::offered);
    connect(watcher, &FolderWatch::rescanning, this, &UploadRun::trustServicesAgain);
    connect(watcher, &FolderWatch::fellBack, this, &UploadRun::notice);
    connect(watcher, &FolderWatch::rootGone, this, [this] {
        folderLost = true;
        Q_EMIT notice(QStringLiteral("监视的文件夹已不存在：") + folder);
        Q_EMIT watchingChanged(false);
        checkDone();
    });
    connect(reader, &ImageReader::listed, this, [this] {
        if (reader->isReading())
            walkTimer.start();
    });
}

UploadRun::~UploadRun()
{
    hasher->cancelAll();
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

void UploadRun::setDryRun(bool dryRun, const QString &account)
{
    this->dryRun = dryRun;
    dryRunAccount = account;
}

QString UploadRun::account() const
{
    return dryRun ? dryRunAccount : api->account();
}

QString UploadRun::start(const QString &folder)
{
    if (isRunning())
        return {};
    // A dry run leaves the queue alone: it needs no lock on it.
    if (!dryRun && !lock.tryLock())
        return busyText();
    hasher->cancelAll();
    waiting.clear();
    ahead = 0;
    indexOfId.clear();
    indexOfPath.clear();
    tally = {};
    folderLost = false;
    this->folder = folder;
    registeredPictures.emplace(*database, account(), api->siteDomain());
    if (!recheck)
        registeredPictures->load();
    beginRun(QStringLiteral("正在查找图片..."));
    queue();
    if (!dryRun)
        clearImages(*database);
    // The folder is listed on a worker thread while the cache loads here.
    reader->begin(folder);
    // Without the cache (--rehash) nothing is looked up, and so nothing is
    // pruned either; what is hashed is stored all the same.
    cache.load(rehash ? QString() : walkRoot(folder));
    reader->setHashCache(rehash ? nullptr : &cache);
    walkTimer.start();
    return {};
}

const UploadPicture *UploadRun::picture(int id) const
{
    return id >= 1 && id <= int(indexOfId.size()) ? &pictureAt(indexOfId.at(id - 1)) : nullptr;
}

QList<ItemReport> UploadRun::leftOut() const
{
    QList<ItemReport> files;
    for (int i = 0; i < itemCount(); ++i) {
        if (pictureAt(i).state == State::LeftOut)
            files.append(report(i));
    }
    return files;
}

QString UploadRun::summary() const
{
    const Counters counts = counters();
    const int registeredCount = count(State::Registered);
    const int leftOutCount = count(State::LeftOut);
    if (dryRun) {
        return QStringLiteral("试运行完毕：将上传 %1，已登记 %2，未选中 %3，用时 %4 秒")
            .arg(count(State::WouldUpload)).arg(registeredCount).arg(leftOutCount).arg(seconds());
    }
    // Pictures with nothing to do are named only when there are any.
    QString more;
    if (registeredCount > 0)
        more += QStringLiteral("，已登记 %1").arg(registeredCount);
    if (leftOutCount > 0)
        more += QStringLiteral("，未选中 %1").arg(leftOutCount);
    if (wasStopped()) {
        return QStringLiteral("上传已停止：总图片 %1，已经存在 %2，上传失败 %3，上传成功 %4，已停止 %5%6，用时 %7 秒")
            .arg(counts.total).arg(count(State::Exists)).arg(counts.failed).arg(counts.succeeded).arg(counts.stopped)
            .arg(more, seconds());
    }
    return QStringLiteral("上传完毕：总图片 %1，已经存在 %2，上传失败 %3，上传成功 %4%5，用时 %6 秒")
        .arg(counts.total).arg(count(State::Exists)).arg(counts.failed).arg(counts.succeeded)
        .arg(more, seconds());
}

QList<QStringList> UploadRun::resultRows() const
{
    QList<QStringList> rows{{QStringLiteral("编号"), QStringLiteral("文件名"), QStringLiteral("路径"),
                             QStringLiteral("MD5"), QStringLiteral("状态"), QStringLiteral("原因")}};
    for (int i = 0; i < itemCount(); ++i) {
        const UploadPicture &picture = pictureAt(i);
        rows.append({picture.id > 0 ? QString::number(picture.id) : QString(), picture.name, picture.path,
                     picture.md5, statusText(picture.status()), picture.reason});
    }
    return rows;
}

ItemReport UploadRun::report(int index) const
{
    const UploadPicture &picture = pictureAt(index);
    return {statusText(picture.status()), picture.path, picture.reason};
}

void UploadRun::walkSome()
{
    // Each entry may mean a picture's header read: the slice is measured
    // after every one.
    QElapsedTimer slice;
    slice.start();
    queue();
    while (reader->readSome(1) && !reader->isListing() && slice.elapsed() < WALK_SLICE_MS) {
    }
    // Waiting for a listing goes on when it is done (listed).
    if (!reader->isReading() || reader->isListing())
        walkTimer.stop();
}

void UploadRun::offered(const QString &path)
{
    const auto known = indexOfPath.constFind(path);
    if (known != indexOfPath.cend() && pictureAt(*known).isOpen())
        return; // still under way: its end looks at its file again
    // A picture of this run taken again (it failed, or changed) stays one
    // picture: the same number, its outcome replaced.
    retaking = known != indexOfPath.cend() ? *known : -1;
    reader->examineFile(path);
    retaking = -1;
}

void UploadRun::retake(int index)
{
    const ImageReader::Found &found = reader->lastFound();
    UploadPicture &picture = pictureAt(index);
    picture.size = found.size;
    picture.md5 = found.md5;
    picture.stamp = found.stamp;
    if (!recheck && !picture.md5.isEmpty() && registeredPictures->contains(picture.path, picture.stamp, picture.md5))
        finish(index, State::Registered, QString());
    else
        enter(index);
}

void UploadRun::found(int)
{
    if (retaking >= 0) {
        retake(retaking);
        return;
    }
    const ImageReader::Found &found = reader->lastFound();
    auto picture = std::make_unique<UploadPicture>();
    picture->id = int(indexOfId.size()) + 1;
    picture->name = found.name;
    picture->path = found.path;
    picture->size = found.size;
    picture->md5 = found.md5;
    picture->stamp = found.stamp;
    // Its MD5 from the cache: its file is unchanged since it was hashed. If
    // this account registered it on this site since, nobody need be asked.
    if (!recheck && !picture->md5.isEmpty() && registeredPictures->contains(picture->path, picture->stamp, picture->md5))
        picture->state = State::Registered;
    if (!dryRun)
        queue().insert(picture->id, picture->name, picture->path, picture->status());
    const State state = picture->state;
    const int index = addItem(std::move(picture), true);
    indexOfId.push_back(index);
    indexOfPath.insert(pictureAt(index).path, index);
    ++tally.at(std::size_t(state));
    if (state == State::Registered)
        Q_EMIT itemFinished(index);
    else
        enter(index);
}

void UploadRun::leaveOut(const QString &path, const QString &reason)
{
    // Taken again, it no longer meets the rules.
    if (retaking >= 0) {
        finish(retaking, State::LeftOut, QString(), reason);
        return;
    }
    auto picture = std::make_unique<UploadPicture>();
    picture->name = QFileInfo(path).fileName();
    picture->path = path;
    picture->reason = reason;
    picture->state = State::LeftOut;
    picture->stamp = reader->lastFound().stamp;
    const int index = addItem(std::move(picture), false);
    ++tally.at(std::size_t(State::LeftOut));
    Q_EMIT itemFinished(index);
}

void UploadRun::walkDone()
{
    Q_EMIT logLine(QStringLiteral("图片读取完毕！"));
    // The walk saw every file under the folder: entries of files it did not
    // see are of files that are gone.
    queue();
    cache.prune();
    if (watch)
        startWatching();
    searchDone();
}

void UploadRun::startWatching()
{
    // What the walk dealt with is not offered again unless it changes.
    QHash<QString, FileStamp> known;
    for (int i = 0; i < itemCount(); ++i) {
        const UploadPicture &picture = pictureAt(i);
        known.insert(picture.path, picture.stamp);
    }
    watcher->start(walkRoot(folder), known);
    Q_EMIT watchingChanged(true);
}

bool UploadRun::isWatching() const
{
    return watcher->isWatching();
}

BatchRun::OwnWork UploadRun::ownWork() const
{
    return {watcher->isWatching(), folderLost, false};
}

void UploadRun::finalWhileWatching(int index)
{
    const UploadPicture &picture = pictureAt(index);
    const bool failed = picture.state == State::StorageFailed || picture.state == State::RegisterFailed
        || picture.state == State::ReadFailed;
    // Changed while it was read or sent: what was sent is not what is there.
    const bool changed = picture.stamp.isValid() && fileStamp(picture.path) != picture.stamp;
    if (changed) {
        watcher->forget(picture.path);
        watcher->lookAgainAt(picture.path);
    } else if (failed) {
        // Not given up for the life of the watch: the next rescan offers it again.
        watcher->forget(picture.path);
    }
}

void UploadRun::enter(int index)
{
    pictureAt(index).reason.clear();
    setState(index, State::Queued);
    waitFor(index, nullptr);
    waiting.push_back(index);
    admitMore();
}

void UploadRun::admitMore()
{
    while (ahead < runPolicy().hashAhead && !waiting.empty() && !wasStopped()) {
        const int index = waiting.front();
        waiting.pop_front();
        UploadPicture &picture = pictureAt(index);
        if (picture.state != State::Queued)
            continue;
        // Its MD5 from the cache: straight on to the probe.
        if (!picture.md5.isEmpty()) {
            toProbe(index);
            continue;
        }
        // The stamp from before the read goes with the MD5 into the cache: a
        // change while it is read shows next time.
        picture.stamp = fileStamp(picture.path);
        setState(index, State::Hashing);
        hasher->hash(picture.path, [this, index](const QString &md5) { hashed(index, md5); });
    }
}

void UploadRun::hashed(int index, const QString &md5)
{
    UploadPicture &picture = pictureAt(index);
    if (picture.state != State::Hashing)
        return;
    if (md5.isEmpty()) {
        finish(index, State::ReadFailed, QStringLiteral("读取失败：") + picture.path, QStringLiteral("无法读取文件"));
        return;
    }
    picture.md5 = md5;
    if (picture.stamp.isValid() && picture.size.isValid()) {
        queue();
        cache.store(picture.path, picture.stamp, {md5, picture.size.width(), picture.size.height()},
                    stampClockNowNs());
    }
    if (!recheck && registeredPictures->contains(picture.path, picture.stamp, md5)) {
        finish(index, State::Registered, QString());
        return;
    }
    toProbe(index);
}

void UploadRun::toProbe(int index)
{
    if (dryRun) {
        finish(index, State::WouldUpload, QString());
        return;
    }
    Q_EMIT logLine(QStringLiteral("开始上传：") + pictureAt(index).path);
    startStep(index, State::Probing);
}

void UploadRun::startStep(int index, State step)
{
    UploadPicture &picture = pictureAt(index);
    Service *service = serviceFor(step);
    setState(index, step);
    waitFor(index, service);
    if (step == State::Sending && !service->health.isDown()) {
        Q_EMIT logLine(QStringLiteral("发送图片：") + picture.path);
        // Entered, and written out, before it is sent: an upload that reaches
        // the bucket but whose registration never comes is found again by a
        // later run, even when this one is killed.
        commitWrites();
        journal().record(picture.md5, picture.name, picture.path);
    }
    send(index);
}

RequestHandle UploadRun::request(int index)
{
    const UploadPicture &picture = pictureAt(index);
    switch (picture.state) {
    case State::Probing:
        return ossApi->exists(picture.md5, this,
                              [this, index](const ProbeResult &result) { probed(index, result.outcome); });
    case State::Sending:
        return ossApi->upload(picture.md5, picture.path, this,
                              [this, index](const UploadResult &result) { sent(index, result.outcome); });
    case State::Registering:
        return api->oss(picture.md5, picture.name, this,
                        [this, index](const RegisterResult &result) { registered(index, result.outcome); });
    default:
        return {};
    }
}

BatchRun::Service *UploadRun::serviceFor(State step)
{
    switch (step) {
    case State::Probing:
        return &pictureHost;
    case State::Sending:
        return &bucket;
    case State::Registering:
        return &site;
    default:
        return nullptr;
    }
}

void UploadRun::probed(int index, const TransferOutcome &outcome)
{
    if (!answered(index, outcome))
        return;
    UploadPicture &picture = pictureAt(index);
    if (outcome.succeeded() && journal().contains(picture.md5)) {
        // Sent by an earlier run whose registration never came through.
        Q_EMIT logLine(QStringLiteral("补登记：") + picture.path);
        startStep(index, State::Registering);
        return;
    }
    if (outcome.succeeded()) {
        finish(index, State::Exists, QStringLiteral("图片已存在：") + picture.path);
        return;
    }
    if (outcome.isTransient() && retryLater(index, outcome))
        return;
    // A key that is not stored, and any other answer, counts as absence.
    startStep(index, State::Sending);
}

void UploadRun::sent(int index, const TransferOutcome &outcome)
{
    if (!answered(index, outcome))
        return;
    if (outcome.succeeded()) {
        Q_EMIT logLine(QStringLiteral("发送成功：") + pictureAt(index).path);
        startStep(index, State::Registering);
        return;
    }
    if (outcome.isTransient() && retryLater(index, outcome))
        return;
    failAtStep(index, outcome.reason);
}

void UploadRun::registered(int index, const TransferOutcome &outcome)
{
    if (!answered(index, outcome))
        return;
    const UploadPicture &picture = pictureAt(index);
    if (outcome.succeeded()) {
        journal().remove(picture.md5);
        registeredPictures->record(picture.path, picture.stamp, picture.md5);
        finish(index, State::Uploaded, QStringLiteral("上传成功：") + picture.path);
        return;
    }
    // Never tried again by itself: the site may have recorded it already. It
    // stays in the journal, for a later run to register.
    failAtStep(index, outcome.reason);
}

void UploadRun::failAtStep(int index, const QString &reason)
{
    const UploadPicture &picture = pictureAt(index);
    switch (picture.state) {
    case State::Probing:
        finish(index, State::StorageFailed, withReason(QStringLiteral("查询失败：") + picture.path, reason), reason);
        break;
    case State::Sending:
        finish(index, State::StorageFailed, withReason(QStringLiteral("发送失败：") + picture.path, reason), reason);
        break;
    case State::Registering:
        finish(index, State::RegisterFailed, withReason(QStringLiteral("登记失败：") + picture.path, reason),
               reason);
        break;
    default:
        break;
    }
}

void UploadRun::end(int index, ItemOutcome outcome, const QString &reason)
{
    if (outcome != ItemOutcome::Stopped)
        failAtStep(index, reason);
    else if (pictureAt(index).state == State::Registering)
        finish(index, State::StoppedInBucket, QString());
    else
        finish(index, State::Stopped, QString());
}

void UploadRun::restart(int index)
{
    UploadPicture &picture = pictureAt(index);
    if (picture.md5.isEmpty()) {
        enter(index);
        return;
    }
    // In the bucket already: only the registration is missing.
    const State step = picture.isStored() ? State::Registering : State::Probing;
    picture.reason.clear();
    Q_EMIT logLine(QStringLiteral("开始上传：") + picture.path);
    startStep(index, step);
}

QString UploadRun::retrying()
{
    if (!lock.tryLock())
        return busyText();
    // Another copy of the program may have run an upload since: the queue is
    // this run's again.
    ImageQueueWriter &rows = queue();
    clearImages(*database);
    for (int i = 0; i < itemCount(); ++i) {
        const UploadPicture &picture = pictureAt(i);
        rows.insert(picture.id, picture.name, picture.path, picture.status());
    }
    return {};
}

void UploadRun::ending()
{
    walkTimer.stop();
    reader->cancel();
    if (watcher->isWatching()) {
        watcher->stop();
        Q_EMIT watchingChanged(false);
    }
    waiting.clear();
    hasher->cancelAll();
    // One line for all of them, not one each: on a re-run they may be most.
    if (const int known = count(State::Registered); known > 0 && !dryRun)
        Q_EMIT logLine(QStringLiteral("已登记：%1 张图片未变，无需再次上传").arg(known));
    if (!dryRun)
        tellUnregisteredElsewhere();
    commitWrites();
    queueWriter.reset();
    lock.unlock();
}

UploadJournal UploadRun::journal() const
{
    return UploadJournal(*database, account(), api->siteDomain());
}

ImageQueueWriter &UploadRun::queue()
{
    if (!writes) {
        writes.emplace(*database);
        commitTimer.start();
    }
    if (!queueWriter)
        queueWriter = std::make_unique<ImageQueueWriter>(*database);
    return *queueWriter;
}

void UploadRun::commitWrites()
{
    commitTimer.stop();
    writes.reset();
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

void UploadRun::setState(int index, State state)
{
    moveTo(index, state);
    changed(index);
}

void UploadRun::moveTo(int index, State state)
{
    UploadPicture &picture = pictureAt(index);
    const bool wasAhead = picture.isAhead();
    const ImageStatus was = picture.status();
    --tally.at(std::size_t(picture.state));
    ++tally.at(std::size_t(state));
    picture.state = state;
    ahead += int(picture.isAhead()) - int(wasAhead);
    if (wasAhead && !picture.isAhead())
        admitMore();
    // The queue knows only the statuses of the pipeline.
    if (picture.status() != was && !dryRun && state != State::LeftOut)
        queue().updateStatus(picture.id, picture.status());
    if (watcher->isWatching() && picture.outcome() != ItemOutcome::Open && picture.id > 0)
        finalWhileWatching(index);
}

void UploadRun::finish(int index, State state, const QString &line, const QString &reason)
{
    pictureAt(index).reason = reason;
    moveTo(index, state);
    if (!line.isEmpty())
        Q_EMIT logLine(line);
    changed(index);
}
