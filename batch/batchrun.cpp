#include "batch/batchrun.h"

#include "api/session.h"
#include "base/logcapture.h"
#include "net/transferoutcome.h"
#include "storage/ossapi.h"

#include <algorithm>
#include <utility>

namespace {

const int MS_PER_SECOND = 1000;

bool isRetryable(ItemOutcome outcome, bool counted)
{
    return counted && (outcome == ItemOutcome::Failed || outcome == ItemOutcome::Stopped);
}

} // namespace

BatchRun::Item::~Item() = default;

BatchRun::BatchRun(Api *api, OSSApi *ossApi, QStringList resultHeader, QObject *parent)
    : QObject(parent)
    , api(api)
    , ossApi(ossApi)
    , headerRow(std::move(resultHeader))
{
    endCheck.setSingleShot(true);
    endCheck.setInterval(0);
    connect(&endCheck, &QTimer::timeout, this, &BatchRun::endIfDone);
    // What the runs did outlives the window: into the log file.
    connect(this, &BatchRun::logLine, this, &logActivity);
    connect(this, &BatchRun::notice, this, &logActivity);
}

void BatchRun::setSendPolicy(SendPolicy *sendPolicy)
{
    sending = sendPolicy;
    connect(sendPolicy, &SendPolicy::changed, this, &BatchRun::policyChanged);
    // Requests already in the storage client's queue wait too.
    if (ossApi)
        ossApi->setGate(sendPolicy);
    if (Session *session = sendPolicy->loginSession()) {
        connect(session, &Session::lapsed, this, [this] {
            if (isRunning())
                Q_EMIT notice(Session::lapsedText());
        });
        connect(session, &Session::renewed, this, [this] {
            if (isRunning())
                Q_EMIT notice(Session::renewedText());
        });
    }
    policyChanged();
}

bool BatchRun::limitsScheduled() const
{
    return sending && sending->limitsScheduled();
}

// Requests still under way are called off: their replies go, and their
// completions are never called.
BatchRun::~BatchRun()
{
    for (const std::unique_ptr<Item> &item : items) {
        if (item)
            item->request.cancel();
    }
}

BatchRun::Service &BatchRun::addService(const QString &name)
{
    services.push_back({ServiceHealth(name)});
    return services.back();
}

bool BatchRun::isRunning() const
{
    return current == Phase::Searching || current == Phase::Working || current == Phase::Stopping;
}

void BatchRun::stop()
{
    if (current != Phase::Searching && current != Phase::Working)
        return;
    ++generation;
    deferred.clear();
    current = Phase::Stopping;
    for (int i = 0; i < itemCount(); ++i) {
        Item *item = slot(i);
        if (!item || !item->isOpen())
            continue;
        item->request.cancel();
        end(i, ItemOutcome::Stopped, QString());
    }
    endRun(Phase::Stopped);
}

QString BatchRun::retryFailed()
{
    if (!hasRetryable())
        return {};
    const QString refusal = retrying();
    if (!refusal.isEmpty())
        return refusal;
    ++generation;
    resetServices();
    earlierMs = elapsedMs();
    searching.clear();
    current = Phase::Working;
    clock.start();
    Q_EMIT runningChanged(true);
    for (int i = 0; i < itemCount(); ++i) {
        Item *item = slot(i);
        if (!item || !isRetryable(item->outcome(), item->counted))
            continue;
        item->attempt = 0;
        restart(i);
    }
    Q_EMIT progressChanged();
    checkDone();
    return {};
}

qint64 BatchRun::uploadRate() const
{
    return ossApi ? ossApi->uploadRate() : 0;
}

qint64 BatchRun::downloadRate() const
{
    return ossApi ? ossApi->downloadRate() : 0;
}

qint64 BatchRun::uploadLimit() const
{
    return ossApi ? ossApi->uploadLimit() : 0;
}

qint64 BatchRun::downloadLimit() const
{
    return ossApi ? ossApi->downloadLimit() : 0;
}

bool BatchRun::hasRetryable() const
{
    return !isRunning() && hasStarted() && (retryableItems > 0 || work.retryable);
}

bool BatchRun::hasFailures() const
{
    return counts.failed + counts.stopped > 0 || work.failed;
}

qint64 BatchRun::elapsedMs() const
{
    return isRunning() ? earlierMs + clock.elapsed() : earlierMs;
}

QString BatchRun::progressText() const
{
    if (isSearching())
        return searching;
    // A run that ended before it found anything has no figure to show.
    if (!hasResults())
        return {};
    return tr("已完成 %1/%2").arg(counts.finished).arg(counts.total);
}

bool BatchRun::hasResults() const
{
    return hasStarted() && (isRunning() || itemCount() > 0 || searching.isEmpty());
}

QString BatchRun::seconds() const
{
    return QString::number(double(elapsedMs()) / MS_PER_SECOND, 'f', 1);
}

QString BatchRun::summaryHead(QStringView job) const
{
    return (wasStopped() ? tr("%1已停止：") : tr("%1完毕：")).arg(job);
}

QString BatchRun::timeSpent() const
{
    return tr("，用时 %1 秒").arg(seconds());
}

QList<QStringList> BatchRun::resultRows() const
{
    QList<QStringList> rows{headerRow};
    for (int i = 0; i < itemCount(); ++i) {
        if (isKept(i))
            rows.append(resultRow(i));
    }
    return rows;
}

bool BatchRun::isKept(int index) const
{
    return index >= 0 && index < itemCount() && slot(index) != nullptr;
}

void BatchRun::beginRun(const QString &searchText)
{
    ++generation;
    deferred.clear();
    items.clear();
    finishedKept.clear();
    counts = {};
    retryableItems = 0;
    work = {};
    resetServices();
    earlierMs = 0;
    searching = searchText;
    current = Phase::Searching;
    clock.start();
    Q_EMIT runningChanged(true);
    Q_EMIT progressChanged();
}

void BatchRun::searchDone()
{
    if (current != Phase::Searching)
        return;
    searching.clear();
    current = Phase::Working;
    Q_EMIT progressChanged();
    checkDone();
}

void BatchRun::endEarly()
{
    if (isRunning())
        endRun(Phase::Finished);
}

int BatchRun::addItem(std::unique_ptr<Item> item, bool counted)
{
    item->counted = counted;
    item->tallied = item->outcome();
    if (counted)
        ++counts.total;
    tally(item->tallied, counted, 1);
    const bool final = item->tallied != ItemOutcome::Open;
    items.push_back(std::move(item));
    if (final)
        keepFinished(itemCount() - 1);
    return itemCount() - 1;
}

void BatchRun::changed(int index)
{
    Item &item = *items.at(index);
    const ItemOutcome was = item.tallied;
    const ItemOutcome now = item.outcome();
    if (was == now)
        return;
    tally(was, item.counted, -1);
    tally(now, item.counted, 1);
    item.tallied = now;
    if (now == ItemOutcome::Open)
        return;
    item.service = nullptr;
    item.request = {};
    Q_EMIT itemFinished(index);
    Q_EMIT progressChanged();
    keepFinished(index);
    checkDone();
}

void BatchRun::keepFinished(int index)
{
    Item &item = *items.at(index);
    if (!lettingGo || item.listedFinished)
        return;
    item.listedFinished = true;
    finishedKept.push_back(index);
    while (int(finishedKept.size()) > std::max(policy.keptFinished, 1)) {
        const int oldest = finishedKept.front();
        finishedKept.pop_front();
        Item &old = *items.at(oldest);
        old.listedFinished = false;
        // Taken again since (a watch): it joins the line again when it ends.
        if (old.isOpen())
            continue;
        if (isRetryable(old.outcome(), old.counted))
            --retryableItems;
        lettingGoOf(oldest);
        items.at(oldest).reset();
    }
}

void BatchRun::setOwnWork(OwnWork work)
{
    const bool wasUnderWay = this->work.underWay;
    this->work = work;
    if (wasUnderWay && !work.underWay)
        checkDone();
}

void BatchRun::waitFor(int index, Service *service)
{
    Item &item = *items.at(index);
    item.service = service;
    item.attempt = 0;
}

void BatchRun::policyChanged()
{
    const bool wasPaused = isPaused();
    const SendPolicy::Hold now = sending ? sending->hold() : SendPolicy::Hold::None;
    if (now == held)
        return;
    held = now;
    Q_EMIT pausedChanged(isPaused());
    if (isPaused() || !wasPaused)
        return;
    std::vector<int> waiting;
    waiting.swap(deferred);
    const quint64 turn = generation;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        // A stop, a new run or another pause may come from whoever hears of an item.
        if (turn != generation)
            return;
        if (isPaused()) {
            deferred.insert(deferred.end(), it, waiting.end());
            return;
        }
        const int index = *it;
        if (isKept(index) && slot(index)->isOpen() && !slot(index)->request.isPending())
            send(index);
    }
}

void BatchRun::send(int index)
{
    Item &item = *items.at(index);
    if (isPaused() && isRunning()) {
        deferred.push_back(index);
        return;
    }
    if (item.service && item.service->health.isDown()) {
        end(index, ItemOutcome::Failed, item.service->health.downReason());
        return;
    }
    item.request = request(index);
}

bool BatchRun::answered(int index, const TransferOutcome &outcome)
{
    Item &item = *items.at(index);
    item.request = {};
    if (item.service && item.service->health.record(outcome, policy.serviceDownFailures))
        giveUp(*item.service);
    return item.isOpen();
}

BatchRun::Settled BatchRun::settle(int index, const TransferOutcome &outcome)
{
    if (!answered(index, outcome))
        return Settled::Gone;
    if (outcome.succeeded())
        return Settled::Succeeded;
    if (outcome.isTransient() && retryLater(index, outcome))
        return Settled::Retrying;
    return Settled::Failed;
}

bool BatchRun::retryLater(int index, const TransferOutcome &outcome)
{
    Item &item = *items.at(index);
    const int delay = policy.retryDelay(item.attempt + 1);
    if (delay < 0)
        return false;
    ++item.attempt;
    Q_EMIT logLine(withReason(tr("第%1次重试：%2").arg(QString::number(item.attempt), report(index).subject),
                              outcome.reason));
    QTimer::singleShot(delay, this, [this, index, turn = generation] {
        // Still waiting: neither given up with its service nor stopped meanwhile.
        if (turn == generation && isKept(index) && slot(index)->isOpen() && !slot(index)->request.isPending())
            send(index);
    });
    return true;
}

void BatchRun::tally(ItemOutcome outcome, bool counted, int delta)
{
    switch (outcome) {
    case ItemOutcome::Open:
        break;
    case ItemOutcome::Succeeded:
        counts.succeeded += delta;
        break;
    case ItemOutcome::Skipped:
        counts.skipped += delta;
        break;
    case ItemOutcome::Failed:
        counts.failed += delta;
        break;
    case ItemOutcome::Stopped:
        counts.stopped += delta;
        break;
    }
    if (isRetryable(outcome, counted))
        retryableItems += delta;
    if (counted && outcome != ItemOutcome::Open)
        counts.finished += delta;
}

void BatchRun::trustServicesAgain()
{
    resetServices();
    // A lapsed login is tried once more, and no more often than this.
    if (sending && sending->loginSession())
        sending->loginSession()->tryAgain();
}

void BatchRun::resetServices()
{
    for (Service &service : services)
        service.health.reset();
}

void BatchRun::giveUp(Service &service)
{
    Q_EMIT notice(service.health.downLine());
    Q_EMIT serviceGivenUp(service.health.downLine());
    for (int i = 0; i < itemCount(); ++i) {
        Item *item = slot(i);
        if (!item || !item->isOpen() || item->service != &service)
            continue;
        item->request.cancel();
        end(i, ItemOutcome::Failed, service.health.downReason());
    }
    checkDone();
}

void BatchRun::checkDone()
{
    if (current == Phase::Working)
        endCheck.start();
}

void BatchRun::endIfDone()
{
    if (current == Phase::Working && !work.underWay && counts.finished == counts.total)
        endRun(Phase::Finished);
}

void BatchRun::endRun(Phase end)
{
    endCheck.stop();
    earlierMs = elapsedMs();
    current = end;
    ending();
    logActivity(summary());
    Q_EMIT progressChanged();
    Q_EMIT runningChanged(false);
    Q_EMIT finished();
}
