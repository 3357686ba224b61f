/*
 * Keeps one row of progress bar, status text, speed and buttons in step with a BatchRun. Progress
 * signals pass through a Throttle, so refresh runs at most every REFRESH_MS and emits refreshing
 * for the page's own parts. runningChanged updates the buttons and the wait text, and finished
 * shows the summary. While the run waits for login or a policy pause, the status line shows the
 * hold text. setStatus then only stores new text in statusBeforeWait, which is put back once the
 * run goes on. The page supplies its start button and export name through setStartButton and
 * setExportName.
 */
#include "gui/runcontrolbar.h"

#include "batch/sendpolicy.h"
#include "base/throttle.h"
#include "batch/batchrun.h"
#include "batch/runspeed.h"
#include "gui/buttonstates.h"
#include "gui/elidedlabel.h"
#include "gui/objectname.h"
#include "gui/resultexport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

const int PROGRESS_WIDTH = 160;
// What changes with every item is brought on screen at most this often.
const int REFRESH_MS = 200;

} // namespace

RunControlBar::RunControlBar(BatchRun *run, QWidget *parent)
    : QWidget(parent)
    , run(run)
    , progressBar(named(new QProgressBar, "progressBar"))
    , statusLabel(named(new ElidedLabel, "statusLabel"))
    , speedLabel(named(new QLabel, "speedLabel"))
    , stopButton(named(new QPushButton(tr("停止")), "stopButton"))
    , retryButton(named(new QPushButton(tr("重试失败")), "retryButton"))
    , exportButton(named(new QPushButton(tr("导出结果")), "exportButton"))
    , throttle(new Throttle(REFRESH_MS, [this] { refresh(); }, this))
    , speed(new RunSpeed(run, this))
{
    // Hidden until showSpeed has a non-empty text to show.
    speedLabel->hide();
    progressBar->setAccessibleName(tr("进度"));
    for (QPushButton *button : {stopButton, retryButton, exportButton})
        button->setAccessibleName(button->text());
    progressBar->setFixedWidth(PROGRESS_WIDTH);
    // A 0..1 range at 0 draws an empty bar before any run; a 0..0 range would draw a busy
    // indicator instead.
    progressBar->setRange(0, 1);
    progressBar->setValue(0);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(progressBar);
    layout->addWidget(statusLabel, 1);
    layout->addWidget(speedLabel);
    layout->addWidget(stopButton);
    layout->addWidget(retryButton);
    layout->addWidget(exportButton);

    connect(stopButton, &QPushButton::clicked, this, &RunControlBar::clickStop);
    connect(retryButton, &QPushButton::clicked, this, &RunControlBar::clickRetry);
    connect(exportButton, &QPushButton::clicked, this, &RunControlBar::clickExport);
    connect(run, &BatchRun::progressChanged, throttle, &Throttle::request);
    connect(run, &BatchRun::runningChanged, this, &RunControlBar::updateButtons);
    connect(run, &BatchRun::finished, this, &RunControlBar::runFinished);
    connect(speed, &RunSpeed::tick, this, &RunControlBar::showSpeed);
    connect(run, &BatchRun::pausedChanged, this, &RunControlBar::pauseChanged);
    // A run that starts while the policy holds waits from its first moment.
    connect(run, &BatchRun::runningChanged, this, &RunControlBar::pauseChanged);
    updateButtons();
}

RunControlBar::~RunControlBar() = default;

void RunControlBar::setStartButton(QPushButton *button, std::function<bool()> canStart)
{
    startButton = button;
    this->canStart = std::move(canStart);
    updateButtons();
}

void RunControlBar::setExportName(std::function<QString()> name)
{
    exportName = std::move(name);
}

void RunControlBar::pauseChanged()
{
    // While the run waits the status line says why (a lapsed login even
    // between runs), and once it goes on the last text it was given.
    const bool waitingNow = run->isWaitingForLogin() || (run->isPaused() && run->isRunning());
    // The text is saved only on entering the wait, so repeated pause signals never replace it with
    // the hold text itself.
    if (waitingNow) {
        if (!waiting)
            statusBeforeWait = statusLabel->text();
        waiting = true;
        statusLabel->setText(run->sendPolicy()->holdText());
    } else if (waiting) {
        waiting = false;
        // When the wait ends because the run has stopped, the saved text is not put back.
        if (run->isRunning())
            statusLabel->setText(statusBeforeWait);
    }
}

void RunControlBar::setStatus(const QString &text)
{
    if (waiting) {
        statusBeforeWait = text;
        return;
    }
    statusLabel->setText(text);
}

void RunControlBar::requestRefresh()
{
    throttle->request();
}

void RunControlBar::updateButtons()
{
    const bool running = run->isRunning();
    // Without a canStart callback the start button depends on the running state alone.
    setButtonsEnabled({{startButton, !running && (!canStart || canStart())},
                       {stopButton, running},
                       {retryButton, run->hasRetryable()},
                       {exportButton, run->hasStarted() && !running && run->hasResults()}});
}

void RunControlBar::refresh()
{
    Q_EMIT refreshing();
    showSpeed();
    const BatchRun::Counters counts = run->counters();
    // A 0..0 range draws a busy bar while the run is still searching for items and has no total
    // yet.
    if (run->isRunning() && run->isSearching()) {
        progressBar->setRange(0, 0); // no figure yet
    } else if (counts.total == 0) {
        progressBar->setRange(0, 1);
        // With no items the bar is empty, then full once a started run is over.
        progressBar->setValue(run->hasStarted() && !run->isRunning() ? 1 : 0);
    } else {
        progressBar->setRange(0, counts.total);
        // Full only once the run is over: the run may have work of its own
        // (a spreadsheet) still under way when the last item is in.
        progressBar->setValue(run->isRunning() ? qMin(counts.finished, counts.total - 1) : counts.finished);
    }
}

void RunControlBar::showSpeed()
{
    const QString text = speed->text();
    speedLabel->setText(text);
    speedLabel->setVisible(!text.isEmpty());
}

void RunControlBar::runFinished()
{
    const QString summary = run->summary();
    Q_EMIT runEnded(summary);
    // Cleared before the summary goes in, so the summary replaces any hold text and later
    // setStatus calls show at once.
    waiting = false;
    statusLabel->setText(summary);
    throttle->flush(true);
    updateButtons();
}

void RunControlBar::clickStop()
{
    run->stop();
}

void RunControlBar::clickRetry()
{
    if (!run->hasRetryable())
        return;
    statusLabel->setText(tr("正在重试失败的图片..."));
    // An empty refusal means the retry went ahead, and the retrying text stays.
    const QString refusal = run->retryFailed();
    if (!refusal.isEmpty())
        statusLabel->setText(refusal);
}

void RunControlBar::clickExport()
{
    // The rows are fetched through a callback rather than passed in; the second callback shows the
    // exported path in the status line.
    exportCsv(this, exportName ? exportName() : QString(), [this] { return run->resultRows(); },
              [this](const QString &path) { statusLabel->setText(tr("已导出：") + path); });
}
