// The lifecycle every batch run shares, driven by a minimal job whose
// requests the test answers by hand: nothing goes on the wire.

#include "api/api.h"
#include "api/session.h"
#include "batch/sendpolicy.h"
#include "batch/batchrun.h"
#include "net/networksetup.h"
#include "net/transferoutcome.h"
#include "storage/ossapi.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString SERVICE = QStringLiteral("测试服务");

class FakeItem : public BatchRun::Item
{
public:
    ItemOutcome state = ItemOutcome::Open;
    bool waiting = false; // its request is out and not answered yet

    ItemOutcome outcome() const override { return state; }
};

// Items that each make one request to one service; the test answers them.
class FakeJob : public BatchRun
{
public:
    FakeJob(Api *api, OSSApi *ossApi)
        : BatchRun(api, ossApi, {QStringLiteral("item")})
        , service(addService(SERVICE))
    {
    }

    void start(int count, bool withOwnWork = false)
    {
        sent.clear();
        ended.clear();
        beginRun(QStringLiteral("正在查找..."));
        setOwnWorkUnderWay(withOwnWork);
        for (int i = 0; i < count; ++i) {
            const int index = addItem(std::make_unique<FakeItem>(), true);
            waitFor(index, &service);
            send(index);
        }
        searchDone();
    }
    // An item that ends as it is added and never goes through the pipeline.
    void addFailedAside()
    {
        auto item = std::make_unique<FakeItem>();
        item->state = ItemOutcome::Failed;
        addItem(std::move(item), false);
    }

    void answer(int index, const TransferOutcome &outcome)
    {
        FakeItem &item = itemAt<FakeItem>(index);
        if (!isRunning() || !item.waiting)
            return;
        item.waiting = false;
        if (!answered(index, outcome))
            return;
        if (outcome.succeeded())
            finishAs(index, ItemOutcome::Succeeded);
        else if (!outcome.isTransient() || !retryLater(index, outcome))
            end(index, ItemOutcome::Failed, outcome.reason);
    }
    void finishOwnWork() { setOwnWorkUnderWay(false); }
    // The own work ended in a failure that 重试失败 takes up again.
    void failOwnWork() { setOwnWork({false, true, true}); }
    bool hasTicket(int index) const { return itemAt<FakeItem>(index).waiting; }

    QList<int> sent;       // item of each request, in order
    QStringList ended;     // "index outcome reason" of each end the job was asked for
    bool ownWorkUnderWay = false;
    bool ownWorkStopped = false;
    int restarted = 0;

    QString summary() const override { return QStringLiteral("完毕"); }
    ItemReport report(int index) const override { return {QString::number(index), QStringLiteral("item%1").arg(index), {}}; }

protected:
    RequestHandle request(int index) override
    {
        sent.append(index);
        itemAt<FakeItem>(index).waiting = true;
        return {};
    }
    void end(int index, ItemOutcome outcome, const QString &reason) override
    {
        ended.append(QStringLiteral("%1 %2 %3").arg(index).arg(int(outcome)).arg(reason));
        finishAs(index, outcome);
    }
    void restart(int index) override
    {
        ++restarted;
        itemAt<FakeItem>(index).state = ItemOutcome::Open;
        changed(index);
        waitFor(index, &service);
        send(index);
    }
    void ending() override
    {
        ownWorkStopped = ownWorkUnderWay && wasStopped();
        setOwnWorkUnderWay(false);
    }
    QStringList resultRow(int index) const override { return {QString::number(index)}; }

private:
    void setOwnWorkUnderWay(bool underWay)
    {
        ownWorkUnderWay = underWay;
        setOwnWork({underWay, false, false});
    }
    void finishAs(int index, ItemOutcome outcome)
    {
        FakeItem &item = itemAt<FakeItem>(index);
        item.waiting = false;
        item.state = outcome;
        changed(index);
    }

    Service &service;
};

TransferOutcome ok()
{
    return {};
}

// The text each signal a spy recorded carried.
QStringList texts(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &arguments : spy)
        lines.append(arguments.at(0).toString());
    return lines;
}

} // namespace

class TestBatchRun : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void init();
    void cleanup();

    void endsOnceEveryItemIsFinalAndCountsByOutcome();
    void ownWorkKeepsTheRunOpen();
    void transientFailuresAreTriedAgainAfterAPause();
    void stopEndsOpenItemsAndIgnoresLateAnswersAndTimers();
    void retryTakesOnlyFailedAndStoppedItemsAgain();
    void serviceFailingInARowIsGivenUp();
    void itemsAsideCountOnlyUnderTheirOutcome();

private:
    std::unique_ptr<Api> api;
    Session *session = nullptr;
    SendPolicy *sending = nullptr;
    std::unique_ptr<OSSApi> ossApi;
    std::unique_ptr<FakeJob> job;
};

void TestBatchRun::init()
{
    api = std::make_unique<Api>(network);
    session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    api->setGate(session);
    sending = new SendPolicy(session, nullptr, api.get()); // the runs wait while the login has lapsed
    ossApi = std::make_unique<OSSApi>(network);
    job = std::make_unique<FakeJob>(api.get(), ossApi.get());
    job->setSendPolicy(sending);
    RunPolicy policy;
    policy.retryDelaysMs = {10, 20};
    policy.serviceDownFailures = 3;
    job->setPolicy(policy);
}

void TestBatchRun::cleanup()
{
    job.reset();
    ossApi.reset();
    api.reset();
}

void TestBatchRun::endsOnceEveryItemIsFinalAndCountsByOutcome()
{
    QSignalSpy finished(job.get(), &BatchRun::finished);
    QSignalSpy itemFinished(job.get(), &BatchRun::itemFinished);
    job->start(3);
    QVERIFY(job->isRunning());
    QCOMPARE(job->sent, (QList<int>{0, 1, 2}));

    job->answer(0, ok());
    job->answer(1, TransferOutcome::refused(QStringLiteral("HTTP 403")));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(job->counters().finished, 2);
    job->answer(2, ok());

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(itemFinished.count(), 3);
    QVERIFY(!job->isRunning());
    QVERIFY(!job->wasStopped());
    const BatchRun::Counters counts = job->counters();
    QCOMPARE(counts.total, 3);
    QCOMPARE(counts.finished, 3);
    QCOMPARE(counts.succeeded, 2);
    QCOMPARE(counts.failed, 1);
    QCOMPARE(counts.skipped + counts.stopped, 0);
    QVERIFY(job->hasFailures());
    QVERIFY(job->hasRetryable());
    QCOMPARE(job->progressText(), QStringLiteral("已完成 3/3"));

    // A second answer to the same item changes nothing.
    job->answer(1, ok());
    QCOMPARE(job->counters().failed, 1);
}

void TestBatchRun::ownWorkKeepsTheRunOpen()
{
    QSignalSpy finished(job.get(), &BatchRun::finished);
    job->start(1, true);
    job->answer(0, ok());
    QCoreApplication::processEvents(); // the turn on which an end would come
    QVERIFY(job->isRunning());
    QCOMPARE(finished.count(), 0);
    job->finishOwnWork();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!job->hasFailures());
    job->failOwnWork();
    QVERIFY(job->hasFailures());
    QVERIFY(job->hasRetryable());

    // Nothing at all to do ends the run at once, and a new run has no own
    // work of the last one's.
    job->start(0);
    QTRY_COMPARE(finished.count(), 2);
    QVERIFY(!job->isRunning());
    QVERIFY(!job->hasFailures());
    QVERIFY(!job->hasRetryable());
}

void TestBatchRun::transientFailuresAreTriedAgainAfterAPause()
{
    QSignalSpy log(job.get(), &BatchRun::logLine);
    // Three failures of one item in a row: not yet a service given up.
    RunPolicy twoPauses;
    twoPauses.retryDelaysMs = {10, 20};
    job->setPolicy(twoPauses);
    QSignalSpy finished(job.get(), &BatchRun::finished);
    job->start(1);

    job->answer(0, TransferOutcome::transient(QStringLiteral("超时")));
    QCOMPARE(job->sent.size(), 1); // not at once
    QTRY_COMPARE(job->sent.size(), 2);
    job->answer(0, TransferOutcome::transient(QStringLiteral("HTTP 503")));
    QTRY_COMPARE(job->sent.size(), 3);
    job->answer(0, TransferOutcome::transient(QStringLiteral("超时")));

    // Two pauses, then the last failure is final.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(texts(log), (QStringList{QStringLiteral("第1次重试：item0（超时）"), QStringLiteral("第2次重试：item0（HTTP 503）")}));
    QCOMPARE(job->ended, QStringList{QStringLiteral("0 %1 超时").arg(int(ItemOutcome::Failed))});
}

void TestBatchRun::stopEndsOpenItemsAndIgnoresLateAnswersAndTimers()
{
    QSignalSpy finished(job.get(), &BatchRun::finished);
    job->start(3, true);
    job->answer(0, ok());
    job->answer(1, TransferOutcome::transient(QStringLiteral("超时"))); // waits for its pause

    job->stop();

    QCOMPARE(finished.count(), 1);
    QVERIFY(job->wasStopped());
    QVERIFY(job->ownWorkStopped);
    const int stopped = int(ItemOutcome::Stopped);
    QCOMPARE(job->ended, (QStringList{QStringLiteral("1 %1 ").arg(stopped), QStringLiteral("2 %1 ").arg(stopped)}));
    QVERIFY(!job->hasTicket(2));
    QCOMPARE(job->counters().stopped, 2);
    QCOMPARE(job->counters().succeeded, 1);
    QVERIFY(job->hasFailures());

    job->answer(2, ok());
    QCOMPARE(job->counters().succeeded, 1);
    // The pause that was running for item 1 ends with nothing sent. A job that
    // goes on starts the same pause after it: once that one has sent its try
    // again, the stopped job's pause is over too.
    FakeJob goingOn(api.get(), ossApi.get());
    goingOn.setPolicy(job->runPolicy());
    goingOn.start(1);
    goingOn.answer(0, TransferOutcome::transient(QStringLiteral("超时")));
    QTRY_COMPARE(goingOn.sent, (QList<int>{0, 0}));
    QCOMPARE(job->sent, (QList<int>{0, 1, 2}));

    job->stop(); // over already: nothing happens
    QCOMPARE(finished.count(), 1);
}

void TestBatchRun::retryTakesOnlyFailedAndStoppedItemsAgain()
{
    QSignalSpy finished(job.get(), &BatchRun::finished);
    job->start(4);
    job->answer(0, ok());
    job->answer(1, TransferOutcome::refused(QStringLiteral("HTTP 403")));
    job->stop();
    QCOMPARE(job->counters().stopped, 2);
    QVERIFY(job->hasRetryable());
    const qint64 before = job->elapsedMs();

    job->retryFailed();
    QVERIFY(job->isRunning());
    QVERIFY(!job->wasStopped());
    QCOMPARE(job->restarted, 3);
    QCOMPARE(job->sent, (QList<int>{0, 1, 2, 3, 1, 2, 3}));
    QVERIFY(!job->hasRetryable()); // not while it runs
    for (int index : {1, 2, 3})
        job->answer(index, ok());

    QTRY_COMPARE(finished.count(), 2);
    const BatchRun::Counters counts = job->counters();
    QCOMPARE(counts.total, 4);
    QCOMPARE(counts.succeeded, 4);
    QCOMPARE(counts.failed + counts.stopped, 0);
    QVERIFY(!job->hasRetryable());
    QVERIFY(!job->hasFailures());
    QVERIFY(job->elapsedMs() >= before);

    job->retryFailed(); // nothing left to retry
    QCOMPARE(job->sent.size(), 7);
}

void TestBatchRun::serviceFailingInARowIsGivenUp()
{
    QSignalSpy notices(job.get(), &BatchRun::notice);
    RunPolicy noPauses;
    noPauses.retryDelaysMs = {};
    noPauses.serviceDownFailures = 3;
    job->setPolicy(noPauses);
    QSignalSpy finished(job.get(), &BatchRun::finished);
    job->start(5);

    const TransferOutcome down = TransferOutcome::transient(QStringLiteral("超时"));
    job->answer(0, down);
    job->answer(1, ok()); // an answer starts the count afresh
    job->answer(2, down);
    job->answer(3, down);
    QCOMPARE(finished.count(), 0);
    job->answer(4, down);

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(texts(notices), QStringList{QStringLiteral("测试服务无响应（连续失败 3 次），本次不再向其发送")});
    QCOMPARE(job->counters().failed, 4);
    QCOMPARE(job->counters().succeeded, 1);
    // The three that failed in a row end with the service's reason.
    QCOMPARE(job->ended.last(), QStringLiteral("4 %1 测试服务无响应").arg(int(ItemOutcome::Failed)));

    // A retry trusts the service again.
    job->retryFailed();
    QCOMPARE(job->sent.size(), 5 + 4);
}

void TestBatchRun::itemsAsideCountOnlyUnderTheirOutcome()
{
    job->start(1, true);
    job->addFailedAside();
    job->answer(0, ok());
    job->finishOwnWork();

    const BatchRun::Counters counts = job->counters();
    QCOMPARE(counts.total, 1);
    QCOMPARE(counts.finished, 1);
    QCOMPARE(counts.failed, 1);
    QVERIFY(job->hasFailures());
    QVERIFY(!job->hasRetryable()); // only items of the pipeline are tried again
}

QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
