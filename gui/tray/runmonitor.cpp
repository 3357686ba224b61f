/*
 * Watches the upload and download runs, the send policy and the login session, and turns their
 * signals into a tray state, a tooltip and notices. follow connects each run so that progress
 * passes through counted, which records new successes and failures. A run stopping, or a watch
 * whose pictures are all finished, leads to settle, which sends the upload summary and the failure
 * counts once per new activity. Notices pass NotificationPolicy::admit or come from its due,
 * polled every DUE_CHECK_MS. trouble stays set from a failure notice until looked.
 */
#include "gui/tray/runmonitor.h"

#include "api/session.h"
#include "batch/batchrun.h"
#include "batch/runspeed.h"
#include "batch/upload/uploadrun.h"
#include "gui/tray/notificationpolicy.h"

#include <QDir>

namespace {

// %n with count picks the plural form of the translation.
QString failedText(int count, bool upload)
{
    return upload ? RunMonitor::tr("%n 张图片上传失败", nullptr, count)
                  : RunMonitor::tr("%n 张图片下载失败", nullptr, count);
}

} // namespace

// session may be null when the send policy has no login; every use below tests it.
RunMonitor::RunMonitor(UploadRun *upload, BatchRun *download, SendPolicy *sending, NotificationPolicy *policy,
                       QObject *parent)
    : QObject(parent)
    , upload(upload)
    , download(download)
    , sending(sending)
    , session(sending->loginSession())
    , policy(policy)
    , uploadSpeed(new RunSpeed(upload, this))
    , downloadSpeed(new RunSpeed(download, this))
{
    follow(upload, &uploadSeen, &uploadFailures);
    follow(download, &downloadSeen, &downloadFailures);
    connect(upload, &UploadRun::watchingChanged, this, [this](bool watching) {
        // A watch that stops because its folder is gone gets a FolderGone notice, which also marks
        // trouble.
        if (!watching && this->upload->lostFolder())
            tell(tr("监视的文件夹已不存在：%1").arg(uploadFolder()), Topic::FolderGone);
        Q_EMIT changed();
    });
    if (session) {
        connect(session, &Session::lapsed, this, [this] { tell(Session::lapsedText(), Topic::LoginLost); });
        connect(session, &Session::stateChanged, this, &RunMonitor::changed);
    }
    connect(sending, &SendPolicy::changed, this, &RunMonitor::sendingChanged);
    connect(uploadSpeed, &RunSpeed::tick, this, &RunMonitor::changed);
    connect(downloadSpeed, &RunSpeed::tick, this, &RunMonitor::changed);
    dueTimer.setInterval(DUE_CHECK_MS);
    connect(&dueTimer, &QTimer::timeout, this, &RunMonitor::tellDue);
    dueTimer.start();
}

RunMonitor::~RunMonitor() = default;

void RunMonitor::follow(BatchRun *run, Seen *seen, int *newFailures)
{
    // Fixed when connecting, so each lambda knows which run it follows.
    const bool isUpload = run == upload;
    connect(run, &BatchRun::progressChanged, this,
            [this, run, seen, newFailures, isUpload] { counted(run, seen, newFailures, isUpload); });
    connect(run, &BatchRun::runningChanged, this, [this, run, seen, newFailures, isUpload](bool running) {
        // For example, seen {10,2} with a new run's counters at {0,0} becomes {0,0}; with a retry
        // at {10,0} it becomes {10,0}.
        if (running) {
            // A new run counts from zero; a retry goes on from what was seen.
            *seen = {qMin(seen->succeeded, run->counters().succeeded), qMin(seen->failed, run->counters().failed)};
        }
        // sendingChanged runs first, so a metered hold on a run that has just started is told now
        // that the monitor is busy.
        sendingChanged();
        counted(run, seen, newFailures, isUpload);
        if (!running)
            settle();
        Q_EMIT changed();
    });
    connect(run, &BatchRun::pausedChanged, this, &RunMonitor::changed);
    // Only recorded here; tellDue announces it once it has lasted OUTAGE_MS, unless a success
    // clears it first.
    connect(run, &BatchRun::serviceGivenUp, this, [this](const QString &line) { policy->serviceDown(line); });
}

void RunMonitor::counted(BatchRun *run, Seen *seen, int *newFailures, bool isUpload)
{
    const BatchRun::Counters counts = run->counters();
    // Differences since the last look: seen {5,1} and counters {8,1} give 3 new successes and no
    // new failures.
    const int succeeded = counts.succeeded - seen->succeeded;
    const int failed = counts.failed - seen->failed;
    if (succeeded > 0) {
        // Something got through: the services answer again.
        policy->serviceUp();
        if (isUpload)
            policy->addUploaded(succeeded);
        settledTold = false;
    }
    if (failed > 0) {
        *newFailures += failed;
        settledTold = false;
    }
    // Counts go down when failed pictures are taken again: from there on.
    *seen = {counts.succeeded, counts.failed};
    // A watch keeps running, so reaching all pictures finished is its point of settling.
    if (isUpload && upload->isWatching() && counts.finished == counts.total)
        settle();
}

void RunMonitor::settle()
{
    // settledTold starts true and only new counts clear it, so a stop after a watch has already
    // settled tells nothing twice.
    if (settledTold)
        return;
    settledTold = true;
    const QString summary = policy->settled();
    if (!summary.isEmpty())
        Q_EMIT notify(summary, Topic::Uploaded);
    // Reset after telling, so the next notice counts only failures that come later.
    if (uploadFailures > 0) {
        tell(failedText(uploadFailures, true), Topic::Failed);
        uploadFailures = 0;
    }
    if (downloadFailures > 0) {
        tell(failedText(downloadFailures, false), Topic::Failed);
        downloadFailures = 0;
    }
}

void RunMonitor::tellDue()
{
    const QList<NotificationPolicy::Due> due = policy->due();
    // The policy has let these through already.
    for (const NotificationPolicy::Due &item : due) {
        const bool outage = item.kind == NotificationPolicy::Due::Kind::Outage;
        // Outages mark trouble; a held summary does not.
        if (outage)
            troubled();
        Q_EMIT notify(item.text, outage ? Topic::ServiceDown : Topic::Uploaded);
    }
}

void RunMonitor::tell(const QString &text, Topic topic)
{
    // Trouble is set before admit, so a failure whose text repeats within the hour still marks
    // trouble.
    if (topic == Topic::Failed || topic == Topic::FolderGone || topic == Topic::ServiceDown)
        troubled();
    if (policy->admit(text))
        Q_EMIT notify(text, topic);
}

void RunMonitor::troubled()
{
    trouble = true;
    Q_EMIT changed();
}

void RunMonitor::looked()
{
    // changed is emitted only when trouble actually clears.
    if (!trouble)
        return;
    trouble = false;
    Q_EMIT changed();
}

bool RunMonitor::isUploading() const
{
    return upload->isRunning();
}

bool RunMonitor::isDownloading() const
{
    return download->isRunning();
}

bool RunMonitor::isBusy() const
{
    return isUploading() || isDownloading();
}

bool RunMonitor::isPaused() const
{
    return sending->isPausedByMember();
}

void RunMonitor::pause(SendPolicy::PauseLength length)
{
    sending->pause(length);
}

void RunMonitor::resume()
{
    sending->resume();
}

void RunMonitor::sendingChanged()
{
    // Leaving the metered hold re-arms the notice. A metered hold while idle tells nothing and
    // leaves meteredTold false, so the notice comes when a run starts.
    if (sending->hold() != SendPolicy::Hold::Metered) {
        meteredTold = false;
    } else if (isBusy() && !meteredTold) {
        meteredTold = true;
        tell(SendPolicy::meteredText(), Topic::Metered);
    }
    Q_EMIT changed();
}

QString RunMonitor::uploadFolder() const
{
    const QString folder = upload->folderPath();
    // Relative folders are made absolute and shown with the platform's separators.
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(QDir(folder).absolutePath());
}

RunMonitor::State RunMonitor::state() const
{
    // The order sets precedence: trouble, then signed out, then the member's pause; metered and
    // timetable holds count as paused only while busy.
    if (trouble)
        return State::Trouble;
    if (session && (session->state() == Session::State::Lapsed || session->state() == Session::State::SignedOut))
        return State::SignedOut;
    if (sending->isPausedByMember())
        return State::Paused;
    if (!isBusy())
        return State::Idle;
    const SendPolicy::Hold hold = sending->hold();
    return hold == SendPolicy::Hold::Metered || hold == SendPolicy::Hold::Schedule ? State::Paused : State::Working;
}

QString RunMonitor::toolTip() const
{
    QStringList lines{tr("Zamtu批量下载工具")};
    auto progress = [](const BatchRun *run, const RunSpeed *speed) {
        QString line = run->progressText();
        const QString rate = speed->text();
        if (!rate.isEmpty())
            line = line.isEmpty() ? rate : tr("%1，%2").arg(line, rate);
        return line;
    };
    if (isUploading()) {
        const QString line = progress(upload, uploadSpeed);
        if (!line.isEmpty())
            lines.append(tr("上传：%1").arg(line));
        if (upload->isWatching())
            lines.append(tr("正在监视：%1").arg(uploadFolder()));
    }
    if (isDownloading()) {
        const QString line = progress(download, downloadSpeed);
        if (!line.isEmpty())
            lines.append(tr("下载：%1").arg(line));
    }
    // Why nothing is sent, and until when; a lapsed login has its line below.
    const SendPolicy::Hold hold = sending->hold();
    // The member's pause is always shown; metered and timetable holds are shown only while
    // something runs.
    if (hold == SendPolicy::Hold::Member || (isBusy() && (hold == SendPolicy::Hold::Metered || hold == SendPolicy::Hold::Schedule)))
        lines.append(sending->holdText());
    if (session && session->isLapsed())
        lines.append(Session::lapsedText());
    return lines.join(QLatin1Char('\n'));
}
