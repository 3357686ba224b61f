/*
 * Drives each picture that its PictureSource finds through hashing, a probe of the picture host, a
 * send to the bucket and a registration with the site, and has its UploadRecorder write what
 * became of it. start() or startFiles() resets the run in begin() and starts the recorder before
 * the source, whose found and leftOut signals turn files into numbered pictures that enter()
 * queues. admitMore() lets queued pictures into hashing or probing while fewer than the policy's
 * bound are ahead. The steps table ties each waiting state to its service, request and failure
 * state, and the answers move a picture on or finish it. Every state change goes through moveTo(),
 * which keeps tally and ahead, and reports final pictures to the recorder and, while watching, to
 * the source and the backoff.
 */
#include "batch/upload/uploadrun.h"

#include "api/api.h"
#include "base/config.h"
#include "batch/picturehasher.h"
#include "batch/upload/folderwatch.h"
#include "batch/upload/picturesource.h"
#include "batch/upload/uploadrecorder.h"
#include "net/transferoutcome.h"
#include "storage/ossapi.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace {

// A picture refused again and again waits at most about this long.
const qint64 LONGEST_WAIT_MS = 24LL * 60 * 60 * 1000;

// The export's columns are data, the same in every language, as are its
// statuses and reasons: the command line's --report writes them too.
QStringList resultHeader()
{
    return {QStringLiteral("编号"), QStringLiteral("文件名"), QStringLiteral("路径"),
            QStringLiteral("MD5"),  QStringLiteral("状态"),   QStringLiteral("原因")};
}

} // namespace

// steps takes the addresses of site, bucket and pictureHost, which are declared before it and so
// are bound already; a failure while probing or sending ends in StorageFailed, while registering
// in RegisterFailed.
UploadRun::UploadRun(Api *api, OSSApi *ossApi, Database *database, QObject *parent)
    : BatchRun(api, ossApi, resultHeader(), parent)
    , hasher(new PictureHasher(this))
    , source(new PictureSource(this))
    , recorder(new UploadRecorder(*database, this))
    , site(addService(QStringLiteral(QT_TRANSLATE_NOOP("Result", "站点"))))
    , bucket(addService(QStringLiteral(QT_TRANSLATE_NOOP("Result", "存储桶"))))
    , pictureHost(addService(QStringLiteral(QT_TRANSLATE_NOOP("Result", "图片服务器"))))
    , steps{
          {State::Probing, &pictureHost, &UploadRun::probe, QT_TR_NOOP("查询失败：%1"), State::StorageFailed},
          {State::Sending, &bucket, &UploadRun::upload, QT_TR_NOOP("发送失败：%1"), State::StorageFailed},
          {State::Registering, &site, &UploadRun::registration, QT_TR_NOOP("登记失败：%1"), State::RegisterFailed},
      }
{
    FolderWatch::Timing timing;
    timing.rescanMs = watchRescanMs();
    source->folderWatch()->setTiming(timing);
    // The source gets two checks for a path: whether this run still has its picture open, and
    // whether the backoff still holds it back for the file's current stamp.
    source->setHolds([this](const QString &path) { return isUnderWay(path); },
                     [this](const QString &path) { return backoff.isWaiting(path, fileStamp(path)); });
    connect(source, &PictureSource::found, this, &UploadRun::found);
    connect(source, &PictureSource::leftOut, this, &UploadRun::leaveOut);
    connect(source, &PictureSource::walkDone, this, &UploadRun::walkDone);
    // Each rescan counts one more wait for every refused picture and trusts the services again.
    connect(source, &PictureSource::rescanning, this, [this] {
        backoff.rescanned();
        trustServicesAgain();
    });
    connect(source, &PictureSource::notice, this, &UploadRun::notice);
    connect(source, &PictureSource::rootGone, this, [this] {
        folderLost = true;
        Q_EMIT notice(tr("监视的文件夹已不存在：%1").arg(folder));
        Q_EMIT watchingChanged(false);
        ownWorkChanged();
    });
}

UploadRun::~UploadRun()
{
    // The hash callbacks capture this and an index; they are cancelled before the run goes.
    hasher->cancelAll();
}

QString UploadRun::busyText()
{
    return tr("另一个上传正在进行");
}

int UploadRun::unfinishedFromEarlier() const
{
    return recorder->unfinishedFromEarlier();
}

FolderWatch *UploadRun::folderWatch() const
{
    return source->folderWatch();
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
    // A run already going is not an error: the empty text says nothing is wrong, and nothing
    // starts.
    if (isRunning())
        return {};
    if (!begin(folder))
        return busyText();
    // The folder is listed on a worker thread while the cache loads here.
    recorder->beginRun(account(), api->siteDomain(), PictureSource::rootOf(folder), dryRun, recheck, rehash);
    source->begin(folder, recorder->hashCache());
    return {};
}

QString UploadRun::startFiles(const QStringList &paths)
{
    if (isRunning())
        return {};
    if (!begin(QString()))
        return busyText();
    // This comes after begin(), which set watchingFiles from watch: a run over files never
    // watches.
    watchingFiles = false;
    // Files of many folders: nothing of the cache is loaded, or pruned.
    recorder->beginRun(account(), api->siteDomain(), QString(), dryRun, recheck, true);
    source->beginFiles(paths);
    return {};
}

bool UploadRun::begin(const QString &folder)
{
    // A dry run leaves the queue alone: it needs no lock on it.
    if (!dryRun && !recorder->lock())
        return false;
    // Hashes of an earlier run are cancelled before the tables their indices point into are
    // cleared.
    hasher->cancelAll();
    waiting.clear();
    ahead = 0;
    indexOfId.clear();
    indexOfPath.clear();
    tally = {};
    folderLost = false;
    watchingFiles = watch;
    backoff = RetryBackoff();
    const int rescanMs = std::max(source->folderWatch()->currentTiming().rescanMs, 1);
    // The longest wait in rescans, at least 1; with rescans every 60000 ms, 86400000 / 60000 gives
    // 1440. The max with 1 on the line above keeps the division off zero.
    backoff.setMaxWait(int(std::max<qint64>(1, LONGEST_WAIT_MS / rescanMs)));
    this->folder = folder;
    beginRun(tr("正在查找图片..."));
    return true;
}

const UploadPicture *UploadRun::picture(int id) const
{
    // Ids start at 1, so id n is found at indexOfId[n - 1].
    if (id < 1 || id > int(indexOfId.size()))
        return nullptr;
    const int index = indexOfId.at(id - 1);
    return isKept(index) ? &pictureAt(index) : nullptr;
}

QList<ItemReport> UploadRun::leftOut() const
{
    QList<ItemReport> files;
    for (int i = 0; i < itemCount(); ++i) {
        if (isKept(i) && pictureAt(i).state == State::LeftOut)
            files.append(report(i));
    }
    return files;
}

QString UploadRun::summary() const
{
    const Counters counts = counters();
    const int registeredCount = count(State::Registered);
    const int leftOutCount = count(State::LeftOut);
    // A dry run sent nothing, so its line counts only what would be uploaded, what is registered
    // and what was left out.
    if (dryRun) {
        return tr("试运行完毕：将上传 %1，已登记 %2，未选中 %3")
                   .arg(count(State::WouldUpload)).arg(registeredCount).arg(leftOutCount)
            + timeSpent();
    }
    // Pictures with nothing to do are named only when there are any.
    QString more;
    if (registeredCount > 0)
        more += tr("，已登记 %1").arg(registeredCount);
    if (leftOutCount > 0)
        more += tr("，未选中 %1").arg(leftOutCount);
    QString line = summaryHead(tr("上传"))
        + tr("总图片 %1，已经存在 %2，上传失败 %3，上传成功 %4")
              .arg(counts.total).arg(count(State::Exists)).arg(counts.failed).arg(counts.succeeded);
    // The stopped count shows only when the run was stopped.
    if (wasStopped())
        line += tr("，已停止 %1").arg(counts.stopped);
    return line + more + timeSpent();
}

QStringList UploadRun::resultRow(int index) const
{
    const UploadPicture &picture = pictureAt(index);
    // A left-out picture has id 0 and shows an empty number.
    return {picture.id > 0 ? QString::number(picture.id) : QString(), picture.name, picture.path,
            picture.md5, statusText(picture.status()), picture.reason};
}

ItemReport UploadRun::report(int index) const
{
    const UploadPicture &picture = pictureAt(index);
    return {statusText(picture.status()), picture.path, picture.reason};
}

void UploadRun::lettingGoOf(int index)
{
    const UploadPicture &picture = pictureAt(index);
    // Only selected pictures, with an id, were put into indexOfPath.
    if (picture.id > 0)
        indexOfPath.remove(picture.path);
}

bool UploadRun::isUnderWay(const QString &path) const
{
    const auto known = indexOfPath.constFind(path);
    return known != indexOfPath.cend() && pictureAt(*known).isOpen();
}

void UploadRun::found(const ImageReader::Found &found)
{
    // A path this run already holds stays one picture: retake() keeps its number and replaces its
    // outcome.
    if (const auto known = indexOfPath.constFind(found.path); known != indexOfPath.cend()) {
        retake(*known, found);
        return;
    }
    auto picture = std::make_unique<UploadPicture>();
    // The next number after those given out, so the n-th selected picture gets id n.
    picture->id = int(indexOfId.size()) + 1;
    picture->name = found.name;
    picture->path = found.path;
    picture->size = found.size;
    picture->md5 = found.md5;
    picture->stamp = found.stamp;
    // Its MD5 from the cache: its file is unchanged since it was hashed. If
    // this account registered it on this site since, nobody need be asked.
    if (!recheck && recorder->isRegistered(*picture))
        picture->state = State::Registered;
    recorder->found(*picture);
    const State state = picture->state;
    const int index = addItem(std::move(picture), true);
    indexOfId.push_back(index);
    indexOfPath.insert(pictureAt(index).path, index);
    // Counted here by hand: the picture came in with its state, not through moveTo().
    ++tally.at(std::size_t(state));
    // Known as registered, it is final at once and never queues.
    if (state == State::Registered)
        Q_EMIT itemFinished(index);
    else
        enter(index);
}

void UploadRun::retake(int index, const ImageReader::Found &found)
{
    UploadPicture &picture = pictureAt(index);
    picture.size = found.size;
    picture.md5 = found.md5;
    picture.stamp = found.stamp;
    // A retaken picture that has no MD5 yet gets hashed when admitMore() reaches it.
    if (!recheck && recorder->isRegistered(picture))
        finish(index, State::Registered, QString());
    else
        enter(index);
}

void UploadRun::leaveOut(const ImageReader::Found &file, const QString &reason)
{
    // Taken again, it no longer meets the rules.
    if (const auto known = indexOfPath.constFind(file.path); known != indexOfPath.cend()) {
        // finish() moves it to LeftOut through moveTo(), which leaves the queue's status alone for
        // that state.
        finish(*known, State::LeftOut, QString(), reason);
        return;
    }
    // A picture left out at once gets no id and goes into neither index, so picture() and
    // isUnderWay() never find it.
    auto picture = std::make_unique<UploadPicture>();
    picture->name = file.name;
    picture->path = file.path;
    picture->reason = reason;
    picture->state = State::LeftOut;
    picture->stamp = file.stamp;
    const int index = addItem(std::move(picture), false);
    ++tally.at(std::size_t(State::LeftOut));
    Q_EMIT itemFinished(index);
}

void UploadRun::walkDone()
{
    Q_EMIT logLine(tr("图片读取完毕！"));
    // The walk saw every file under the folder: entries of files it did not
    // see are of files that are gone.
    if (source->walkedWholeFolder())
        recorder->walkedAll();
    // Watching starts only after the walk, so the first pass and the watch do not offer the same
    // files side by side.
    if (watchingFiles) {
        source->watch();
        ownWorkChanged();
        Q_EMIT watchingChanged(true);
    }
    searchDone();
}

bool UploadRun::isWatching() const
{
    return source->isWatching();
}

void UploadRun::ownWorkChanged()
{
    setOwnWork({source->isWatching(), folderLost, false});
}

void UploadRun::finalWhileWatching(int index)
{
    UploadPicture &picture = pictureAt(index);
    // Only these three states count as failures; Stopped and the other final states clear the
    // backoff below.
    const bool failed = picture.state == State::StorageFailed || picture.state == State::RegisterFailed
        || picture.state == State::ReadFailed;
    // Not given up for the life of the watch: offered again at the next
    // rescan, or, when the bucket or the site refused it, after its wait.
    source->done(picture.path, picture.stamp, failed);
    picture.nextTryMs = 0;
    if (failed && !picture.refusedFor.isEmpty()) {
        // nextTryMs is now plus one rescan more than the backoff counts: 2 counted rescans at
        // 60000 ms give now + 180000.
        const int rescans = backoff.refused(picture.path, picture.stamp, picture.refusedFor);
        picture.nextTryMs = QDateTime::currentMSecsSinceEpoch()
            + qint64(rescans + 1) * source->folderWatch()->currentTiming().rescanMs;
    } else {
        backoff.clear(picture.path);
    }
}

void UploadRun::enter(int index)
{
    UploadPicture &picture = pictureAt(index);
    picture.reason.clear();
    picture.refusedFor.clear();
    setState(index, State::Queued);
    // Queued waits on no service.
    waitFor(index, nullptr);
    waiting.push_back(index);
    admitMore();
}

void UploadRun::admitMore()
{
    // ahead changes inside the loop, as moveTo() moves each admitted picture, so the bound is
    // checked again before each one.
    while (ahead < runPolicy().hashAhead && !waiting.empty() && !wasStopped()) {
        const int index = waiting.front();
        waiting.pop_front();
        UploadPicture &picture = pictureAt(index);
        // An entry whose picture left Queued, or that was entered twice, is stale and only
        // dropped.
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
        // The callback carries the index; hashed() ignores answers for a picture no longer
        // hashing.
        hasher->hash(picture.path, [this, index](const QString &md5) { hashed(index, md5); });
    }
}

void UploadRun::hashed(int index, const QString &md5)
{
    UploadPicture &picture = pictureAt(index);
    if (picture.state != State::Hashing)
        return;
    // An empty MD5 is how the hasher reports a file it could not read.
    if (md5.isEmpty()) {
        finish(index, State::ReadFailed, tr("读取失败：%1").arg(picture.path),
               QStringLiteral(QT_TRANSLATE_NOOP("Result", "无法读取文件")));
        return;
    }
    picture.md5 = md5;
    // The cache gets the MD5 before the check that it is registered, which may use it.
    recorder->hashed(picture);
    if (!recheck && recorder->isRegistered(picture)) {
        finish(index, State::Registered, QString());
        return;
    }
    toProbe(index);
}

void UploadRun::toProbe(int index)
{
    // A dry run stops here, before any service is asked.
    if (dryRun) {
        finish(index, State::WouldUpload, QString());
        return;
    }
    Q_EMIT logLine(tr("开始上传：%1").arg(pictureAt(index).path));
    startStep(index, State::Probing);
}

void UploadRun::startStep(int index, State step)
{
    UploadPicture &picture = pictureAt(index);
    Service *service = stepAt(step)->service;
    setState(index, step);
    waitFor(index, service);
    // The recorder notes the send only when the bucket is not down.
    if (step == State::Sending && !service->health.isDown()) {
        Q_EMIT logLine(tr("发送图片：%1").arg(picture.path));
        recorder->aboutToSend(picture);
    }
    send(index);
}

const UploadRun::Step *UploadRun::stepAt(State state) const
{
    const auto step =
        std::find_if(steps.cbegin(), steps.cend(), [state](const Step &each) { return each.state == state; });
    // nullptr for states that wait at no step, such as Queued or Hashing.
    return step == steps.cend() ? nullptr : &*step;
}

RequestHandle UploadRun::request(int index)
{
    const Step *step = stepAt(pictureAt(index).state);
    // A picture at no step gets an empty handle.
    return step ? (this->*step->request)(index) : RequestHandle();
}

RequestHandle UploadRun::probe(int index)
{
    return ossApi->exists(pictureAt(index).md5, this,
                          [this, index](const ProbeResult &result) { probed(index, result.outcome); });
}

RequestHandle UploadRun::upload(int index)
{
    const UploadPicture &picture = pictureAt(index);
    return ossApi->upload(picture.md5, picture.path, this,
                          [this, index](const UploadResult &result) { sent(index, result.outcome); });
}

RequestHandle UploadRun::registration(int index)
{
    const UploadPicture &picture = pictureAt(index);
    return api->oss(picture.md5, picture.name, this,
                    [this, index](const RegisterResult &result) { registered(index, result.outcome); });
}

void UploadRun::probed(int index, const TransferOutcome &outcome)
{
    // Gone and Retrying leave the picture where it is: it is no longer here, or it is asked again.
    switch (settle(index, outcome)) {
    case Settled::Gone:
    case Settled::Retrying:
        return;
    case Settled::Succeeded:
        // Found in the bucket: either an earlier run sent it and its registration is missing, or
        // it is there already and nothing is to be done.
        if (recorder->sentEarlier(pictureAt(index))) {
            // Sent by an earlier run whose registration never came through.
            Q_EMIT logLine(tr("补登记：%1").arg(pictureAt(index).path));
            startStep(index, State::Registering);
        } else {
            finish(index, State::Exists, tr("图片已存在：%1").arg(pictureAt(index).path));
        }
        return;
    case Settled::Failed:
        // A key that is not stored, and any other answer, counts as absence.
        startStep(index, State::Sending);
        return;
    }
}

void UploadRun::sent(int index, const TransferOutcome &outcome)
{
    switch (settle(index, outcome)) {
    case Settled::Gone:
    case Settled::Retrying:
        return;
    case Settled::Succeeded:
        Q_EMIT logLine(tr("发送成功：%1").arg(pictureAt(index).path));
        startStep(index, State::Registering);
        return;
    case Settled::Failed:
        failAtStep(index, outcome);
        return;
    }
}

void UploadRun::registered(int index, const TransferOutcome &outcome)
{
    // Never tried again by itself: the site may have recorded it already. It
    // stays in the journal, for a later run to register.
    if (!answered(index, outcome))
        return;
    if (!outcome.succeeded()) {
        failAtStep(index, outcome);
        return;
    }
    recorder->registered(pictureAt(index));
    finish(index, State::Uploaded, tr("上传成功：%1").arg(pictureAt(index).path));
}

void UploadRun::failAtStep(int index, const TransferOutcome &outcome)
{
    UploadPicture &picture = pictureAt(index);
    const QString &reason = outcome.reason;
    // Refused by the bucket or the site: the cause a watch counts before it
    // sends the picture again. A failure on the way says nothing of the picture.
    if (outcome.kind == TransferOutcome::Refused)
        picture.refusedFor = QString::number(int(picture.state)) + QLatin1Char(' ') + reason;
    // Only a picture at one of the steps is finished here, with that step's failure state and
    // line.
    if (const Step *step = stepAt(picture.state))
        finish(index, step->failed, withReason(tr(step->failedLine).arg(picture.path), reason), reason);
}

void UploadRun::end(int index, ItemOutcome outcome, const QString &reason)
{
    // Any end but a stop becomes a transient failure at the step, so it sets no refusedFor and the
    // picture does not wait for a refusal.
    if (outcome != ItemOutcome::Stopped)
        failAtStep(index, TransferOutcome::transient(reason));
    else if (pictureAt(index).state == State::Registering)
        finish(index, State::StoppedInBucket, QString());
    else
        finish(index, State::Stopped, QString());
}

void UploadRun::restart(int index)
{
    UploadPicture &picture = pictureAt(index);
    // Without an MD5 the picture has not been hashed: it queues again from the start.
    if (picture.md5.isEmpty()) {
        enter(index);
        return;
    }
    // In the bucket already: only the registration is missing.
    const State step = picture.isStored() ? State::Registering : State::Probing;
    picture.reason.clear();
    picture.refusedFor.clear();
    Q_EMIT logLine(tr("开始上传：%1").arg(picture.path));
    startStep(index, step);
}

QString UploadRun::retrying()
{
    // Without the queue's lock nothing is requeued, and the busy text says why.
    if (!recorder->takeQueueAgain())
        return busyText();
    for (int i = 0; i < itemCount(); ++i) {
        if (isKept(i))
            recorder->requeue(pictureAt(i));
    }
    return {};
}

void UploadRun::ending()
{
    // Read before cancel(), which ends the watch, so the signal below goes out only for a run that
    // was watching.
    const bool watched = source->isWatching();
    source->cancel();
    ownWorkChanged();
    if (watched)
        Q_EMIT watchingChanged(false);
    waiting.clear();
    hasher->cancelAll();
    // One line for all of them, not one each: on a re-run they may be most.
    if (const int known = count(State::Registered); known > 0 && !dryRun)
        Q_EMIT logLine(tr("已登记：%n 张图片未变，无需再次上传", nullptr, known));
    if (const QString line = recorder->unregisteredElsewhere(); !line.isEmpty())
        Q_EMIT notice(line);
    // The recorder ends after the last notice that needs it.
    recorder->endRun();
}

void UploadRun::setState(int index, State state)
{
    moveTo(index, state);
    changed(index);
}

void UploadRun::moveTo(int index, State state)
{
    UploadPicture &picture = pictureAt(index);
    // The picture's place among those ahead, its status and whether it is open are taken before
    // the state changes, so each can be compared afterwards.
    const bool wasAhead = picture.isAhead();
    const ImageStatus was = picture.status();
    const bool wasOpen = picture.isOpen();
    --tally.at(std::size_t(picture.state));
    ++tally.at(std::size_t(state));
    picture.state = state;
    ahead += int(picture.isAhead()) - int(wasAhead);
    // A freed place is filled at once, before the recorder hears of this picture.
    if (wasAhead && !picture.isAhead())
        admitMore();
    // The queue knows only the statuses of the pipeline.
    if (picture.status() != was && state != State::LeftOut)
        recorder->statusChanged(picture);
    // Only the move from open to final of a numbered picture goes on; left-out pictures without an
    // id stop here.
    if (!wasOpen || picture.isOpen() || picture.id == 0)
        return;
    if (source->isWatching())
        finalWhileWatching(index);
    // Pictures known to be registered already had nothing done to them.
    if (state != State::Registered)
        recorder->finished(picture, picture.nextTryMs);
}

void UploadRun::finish(int index, State state, const QString &line, const QString &reason)
{
    // The reason is set before moveTo(), so the recorder and the watch see it with the final
    // state.
    pictureAt(index).reason = reason;
    moveTo(index, state);
    if (!line.isEmpty())
        Q_EMIT logLine(line);
    changed(index);
}
