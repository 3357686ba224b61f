#include "batch/batchrun.h"

#include "api/api.h"
#include "base/transferoutcome.h"
#include "storage/ossapi.h"

#include <QSignalBlocker>
#include <QTimer>

#include <utility>

namespace {

const int MS_PER_SECOND = 1000;

} // namespace

BatchRun::BatchRun(Api *api, OSSApi *ossApi, QObject *parent)
    : QObject(parent)
    , api(api)
    , ossApi(ossApi)
{
}

BatchRun::~BatchRun() = default;

BatchRun::Service &BatchRun::addService(const QString &name, Client client)
{
    services.push_back({ServiceHealth(name), client});
    return services.back();
}

void BatchRun::stop()
{
    if (!running)
        return;
    ++generation;
    stoppedByMember = true;
    {
        const Settling settle(*this);
        stopOwnWork();
        for (int i = 0; i < itemCount(); ++i) {
            if (!isOpen(i))
                continue;
            const Item called = items.at(i);
            endItem(i, ItemOutcome::Stopped, QString());
            callOff(called.service, called.ticket);
        }
    }
    endRun();
}

QString BatchRun::retryFailed()
{
    if (!hasRetryable())
        return {};
    const QString refusal = prepareRetry();
    if (!refusal.isEmpty())
        return refusal;
    ++generation;
    resetServices();
    stoppedByMember = false;
    earlierMs = elapsedMs();
    running = true;
    clock.start();
    Q_EMIT runningChanged(true);
    {
        const Settling settle(*this);
        retryOwnWork();
        for (int i = 0; i < itemCount(); ++i) {
            Item &item = items.at(i);
            if (!item.isRetryable())
                continue;
            setOutcome(i, ItemOutcome::Open);
            item.attempt = 0;
            restartItem(i);
        }
    }
    Q_EMIT progressChanged();
    checkDone();
    return {};
}

bool BatchRun::hasRetryable() const
{
    return !running && (retryableItems > 0 || hasRetryableOwnWork());
}

bool BatchRun::hasFailures() const
{
    return counts.failed + counts.stopped > 0 || ownWorkFailed();
}

qint64 BatchRun::elapsedMs() const
{
    return running ? earlierMs + clock.elapsed() : earlierMs;
}

QString BatchRun::progressText() const
{
    return QStringLiteral("已完成 %1/%2").arg(counts.finished).arg(counts.total);
}

QString BatchRun::seconds() const
{
    return QString::number(double(elapsedMs()) / MS_PER_SECOND, 'f', 1);
}

void BatchRun::beginRun()
{
    ++generation;
    items.clear();
    counts = {};
    retryableItems = 0;
    resetServices();
    stoppedByMember = false;
    earlierMs = 0;
    started = true;
    running = true;
    clock.start();
}

void BatchRun::endRun()
{
    earlierMs = elapsedMs();
    running = false;
    runEnding();
    Q_EMIT progressChanged();
    Q_EMIT runningChanged(false);
    Q_EMIT finished();
}

void BatchRun::abandon()
{
    running = false;
    const QSignalBlocker quiet(this);
    for (Item &item : items)
        callOff(item.service, std::exchange(item.ticket, 0));
}

int BatchRun::addItem(ItemOutcome outcome, bool counted)
{
    Item item;
    item.outcome = outcome;
    item.counted = counted;
    if (counted)
        ++counts.total;
    tally(item, 1);
    items.push_back(item);
    return itemCount() - 1;
}

void BatchRun::setOutcome(int index, ItemOutcome outcome)
{
    Item &item = items.at(index);
    if (item.outcome == outcome)
        return;
    tally(item, -1);
    item.outcome = outcome;
    tally(item, 1);
}

void BatchRun::waitFor(int index, Service *service)
{
    Item &item = items.at(index);
    item.service = service;
    item.ticket = 0;
    item.attempt = 0;
}

void BatchRun::finishItem(int index, ItemOutcome outcome)
{
    Item &item = items.at(index);
    item.ticket = 0;
    item.service = nullptr;
    setOutcome(index, outcome);
    Q_EMIT itemFinished(index);
    Q_EMIT progressChanged();
    checkDone();
}

bool BatchRun::failIfServiceDown(int index)
{
    const Service *service = items.at(index).service;
    if (!service || !service->health.isDown())
        return false;
    endItem(index, ItemOutcome::Failed, service->health.downReason());
    return true;
}

bool BatchRun::retryLater(int index, const TransferOutcome &outcome)
{
    Item &item = items.at(index);
    const int delay = policy.retryDelay(item.attempt + 1);
    if (delay < 0)
        return false;
    ++item.attempt;
    Q_EMIT logLine(withReason(QStringLiteral("第%1次重试：").arg(item.attempt) + itemLabel(index), outcome.reason));
    QTimer::singleShot(delay, this, [this, index, turn = generation] {
        // Still waiting: neither given up with its service nor stopped meanwhile.
        if (turn == generation && index < itemCount() && isOpen(index) && items.at(index).ticket == 0)
            sendItem(index);
    });
    return true;
}

bool BatchRun::record(Service &service, const TransferOutcome &outcome, int index)
{
    if (service.health.record(outcome, policy.serviceDownFailures))
        giveUp(service);
    return !isOpen(index);
}

void BatchRun::checkDone()
{
    if (running && !settling && !hasOwnWork() && counts.finished == counts.total)
        endRun();
}

BatchRun::Settling::Settling(BatchRun &run)
    : run(run)
    , wasSettling(run.settling)
{
    run.settling = true;
    run.beginChanges();
}

BatchRun::Settling::~Settling()
{
    run.endChanges();
    run.settling = wasSettling;
}

void BatchRun::resetServices()
{
    for (Service &service : services)
        service.health.reset();
}

void BatchRun::tally(const Item &item, int delta)
{
    switch (item.outcome) {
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
    if (item.isRetryable())
        retryableItems += delta;
    if (item.counted && item.outcome != ItemOutcome::Open)
        counts.finished += delta;
}

void BatchRun::giveUp(Service &service)
{
    Q_EMIT notice(service.health.downLine());
    {
        const Settling settle(*this);
        for (int i = 0; i < itemCount(); ++i) {
            const Item called = items.at(i);
            if (called.outcome != ItemOutcome::Open || called.service != &service)
                continue;
            endItem(i, ItemOutcome::Failed, service.health.downReason());
            callOff(called.service, called.ticket);
        }
    }
    checkDone();
}

void BatchRun::callOff(const Service *service, quint64 ticket)
{
    if (!service || ticket == 0)
        return;
    if (service->client == Client::Site)
        api->cancel(ticket);
    else
        ossApi->cancel(ticket);
}
