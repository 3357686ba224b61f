#pragma once

#include "base/itemoutcome.h"
#include "base/runpolicy.h"
#include "base/servicehealth.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class Api;
class OSSApi;
struct TransferOutcome;

// One finished item, as a line of the command line shows it.
struct ItemReport
{
    QString status;
    QString subject; // the picture's path, or category/name
    QString reason;
};

// What the batch upload and the batch download have in common: a run over
// items that go to remote services, with stop, retry of the failed, retries
// with back-off of transfers that fail on the way, giving a service up after
// it has failed too often in a row, elapsed time and counters. The jobs add
// their own steps through the hooks below; pages and the command line drive
// either through this interface.
//
// An item counts towards the total (and the progress) when it goes through
// the job's pipeline; items that end at once (a row without a picture, a name
// that cannot be placed) count only under their outcome.
class BatchRun : public QObject
{
    Q_OBJECT

public:
    struct Counters
    {
        int total = 0;     // items taken through the pipeline
        int finished = 0;  // of those, the ones that are final
        int succeeded = 0; // every item, by outcome
        int skipped = 0;
        int failed = 0;
        int stopped = 0;
    };

    ~BatchRun() override;

    // Ends the run at once: requests are called off, nothing more is sent,
    // every item that was not final ends as stopped.
    void stop();
    // Takes the items that failed or were stopped through the pipeline again.
    // Returns why it cannot, or an empty text.
    QString retryFailed();

    bool isRunning() const { return running; }
    bool hasStarted() const { return started; }
    bool wasStopped() const { return stoppedByMember; }
    bool hasRetryable() const;
    // Once over: did anything fail or stop?
    bool hasFailures() const;
    Counters counters() const { return counts; }
    qint64 elapsedMs() const;

    // Still finding out what there is to do: no figure for the progress yet.
    virtual bool isSearching() const = 0;
    // The progress in words: what it is searching, or how many are finished.
    virtual QString progressText() const;
    // The one line that sums the run up, once it is over.
    virtual QString summary() const = 0;
    // One row per item under a header row, for the export.
    virtual QList<QStringList> resultRows() const = 0;
    // Whether there is anything to export.
    virtual bool hasResults() const { return started; }
    virtual ItemReport report(int index) const = 0;

    void setPolicy(const RunPolicy &policy) { this->policy = policy; }
    const RunPolicy &runPolicy() const { return policy; }

Q_SIGNALS:
    void logLine(const QString &line);
    // A line about the run as a whole, such as a service given up on.
    void notice(const QString &line);
    void itemFinished(int index);
    void progressChanged();
    void runningChanged(bool running);
    void finished();

protected:
    // The client that reaches a service.
    enum class Client { Site, Storage };

    // A remote service the items wait for.
    struct Service
    {
        ServiceHealth health;
        Client client;
    };

    BatchRun(Api *api, OSSApi *ossApi, QObject *parent = nullptr);

    // Made once, in the job's constructor.
    Service &addService(const QString &name, Client client);

    // A new run: no items, services trusted again, the clock from zero.
    void beginRun();
    void endRun();
    // Calls off every request still under way without telling anyone; for
    // the job's destructor, while its reply slots can still be called.
    void abandon();
    quint64 turn() const { return generation; }
    // The elapsed time in seconds, as the summaries give it.
    QString seconds() const;

    int addItem(ItemOutcome outcome, bool counted);
    int itemCount() const { return int(items.size()); }
    ItemOutcome outcome(int index) const { return items.at(index).outcome; }
    bool isOpen(int index) const { return items.at(index).outcome == ItemOutcome::Open; }
    void setOutcome(int index, ItemOutcome outcome);
    // The item waits for this service now (nullptr: for none), with no request yet.
    void waitFor(int index, Service *service);
    void setTicket(int index, quint64 ticket) { items.at(index).ticket = ticket; }
    quint64 ticket(int index) const { return items.at(index).ticket; }
    // The request's answer is in: the item no longer has one under way.
    void clearTicket(int index) { items.at(index).ticket = 0; }
    int attempt(int index) const { return items.at(index).attempt; }
    // Makes the item final and tells so.
    void finishItem(int index, ItemOutcome outcome);

    // The item's service has been given up: it fails at once. True then.
    bool failIfServiceDown(int index);
    // Tries the item's request again after a pause when it has tries left,
    // with one log line. False when it has had all its tries.
    bool retryLater(int index, const TransferOutcome &outcome);
    // Counts an outcome for the service and gives the service up when it has
    // failed too often; true when the item has been made final meanwhile.
    bool record(Service &service, const TransferOutcome &outcome, int index);

    // Ends the run when nothing is left to do.
    void checkDone();

    // Many items change at once: the end is checked only afterwards, and the
    // job may gather its writes.
    class Settling
    {
    public:
        explicit Settling(BatchRun &run);
        ~Settling();
        Settling(const Settling &) = delete;
        Settling &operator=(const Settling &) = delete;

    private:
        BatchRun &run;
        bool wasSettling;
    };

    // The job's steps.
    virtual QString itemLabel(int index) const = 0;  // names the item in retry lines
    virtual void sendItem(int index) = 0;            // the request of the step it waits at
    // Makes it final as stopped, or as failed for reason (its service has
    // been given up).
    virtual void endItem(int index, ItemOutcome outcome, const QString &reason) = 0;
    virtual void restartItem(int index) = 0;         // through the pipeline again (retry of the failed)
    // Work of the run's own besides its items: the folder walk, the number
    // query, the spreadsheet.
    virtual bool hasOwnWork() const = 0;
    virtual void stopOwnWork() {}
    virtual void retryOwnWork() {}
    virtual bool hasRetryableOwnWork() const { return false; }
    // Before a retry: why it cannot go ahead, or an empty text.
    virtual QString prepareRetry() { return {}; }
    // The run is about to tell that it is over.
    virtual void runEnding() {}
    virtual bool ownWorkFailed() const { return false; }
    // Around a stretch of many changes.
    virtual void beginChanges() {}
    virtual void endChanges() {}

private:
    struct Item
    {
        ItemOutcome outcome = ItemOutcome::Open;
        bool counted = true;
        int attempt = 0;      // tries of the current step that have failed
        quint64 ticket = 0;   // its request, waiting in a client's queue or on the wire
        Service *service = nullptr;

        // What 重试失败 takes again.
        bool isRetryable() const
        {
            return counted && (outcome == ItemOutcome::Failed || outcome == ItemOutcome::Stopped);
        }
    };

    void resetServices();
    void tally(const Item &item, int delta);
    void giveUp(Service &service);
    // The item's request, taken from it before it is made final: the reply of
    // a request called off comes back at once, to an item that is done.
    void callOff(const Service *service, quint64 ticket);

protected:
    Api *api;
    OSSApi *ossApi;

private:
    std::deque<Service> services;
    std::vector<Item> items;
    Counters counts;
    int retryableItems = 0; // counted items that failed or were stopped
    RunPolicy policy;
    quint64 generation = 0; // tells timers of an earlier run or retry from the current one
    bool running = false;
    bool started = false;
    bool stoppedByMember = false;
    bool settling = false;
    QElapsedTimer clock;
    qint64 earlierMs = 0;   // time of the earlier parts of this run (before a retry)
};
