#pragma once

#include "base/itemoutcome.h"
#include "batch/runpolicy.h"
#include "batch/sendpolicy.h"
#include "batch/servicehealth.h"
#include "net/requesthandle.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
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

// What the batch upload and the batch download share, so that pages and the
// command line drive either the same way: stop, retries, services given up,
// time and counters. How a job plugs in: docs/architecture.md, "The run core".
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

    enum class Phase {
        Idle,      // never started
        Searching, // finding out what there is to do; items may already be under way
        Working,   // every item is known
        Stopping,  // the member's stop is ending the items
        Finished,  // over by itself
        Stopped,   // over by the member's stop
    };

    // A remote service the items wait for.
    struct Service
    {
        ServiceHealth health;
    };

    // One item of the run; the job's items derive from it.
    class Item
    {
    public:
        virtual ~Item();
        // Where it stands, as the counters, stop and retry see it.
        virtual ItemOutcome outcome() const = 0;
        bool isOpen() const { return outcome() == ItemOutcome::Open; }

    private:
        friend class BatchRun;
        bool counted = true;
        bool listedFinished = false;             // among the finished ones kept
        ItemOutcome tallied = ItemOutcome::Open; // as the counters have it
        int attempt = 0;                         // tries of the current step that have failed
        Service *service = nullptr;              // what it waits for now
        RequestHandle request;                   // its request, waiting in a client's queue or on the wire
    };

    ~BatchRun() override;

    // Ends the run at once: requests are called off, nothing more is sent,
    // every item that was not final ends as stopped.
    void stop();
    // Takes the items that failed or were stopped through the pipeline again.
    // Returns why it cannot, or an empty text.
    QString retryFailed();

    Phase phase() const { return current; }
    bool isRunning() const;
    bool hasStarted() const { return current != Phase::Idle; }
    // Paused while the send policy holds: nothing new is sent, what is on the
    // wire finishes.
    bool isPaused() const { return held != SendPolicy::Hold::None; }
    bool isWaitingForLogin() const { return held == SendPolicy::Hold::Login; }
    bool wasStopped() const { return current == Phase::Stopping || current == Phase::Stopped; }
    // Still finding out what there is to do: no figure for the progress yet.
    bool isSearching() const { return current == Phase::Searching; }
    bool hasRetryable() const;
    // Once over: did anything fail or stop?
    bool hasFailures() const;
    Counters counters() const { return counts; }
    qint64 elapsedMs() const;

    // The progress in words: what it is searching, or how many are finished.
    QString progressText() const;
    // Whether there is anything to export: not for a run that ended before
    // it found any item.
    bool hasResults() const;

    // The one line that sums the run up, once it is over.
    virtual QString summary() const = 0;
    // One row per item kept under a header row, for the export.
    QList<QStringList> resultRows() const;
    virtual ItemReport report(int index) const = 0;
    // Whether item index is still kept: finished items beyond the policy's
    // bound are let go, the oldest first.
    bool isKept(int index) const;

    // How fast the run's own transfers move just now, each way, and the
    // limits of the program's transfers together (0: none).
    qint64 uploadRate() const;
    qint64 downloadRate() const;
    qint64 uploadLimit() const;
    qint64 downloadLimit() const;

    // Set once, before the run starts, by whoever makes it; without a policy
    // the run never pauses.
    void setSendPolicy(SendPolicy *policy);
    SendPolicy *sendPolicy() const { return sending; }
    // The limits in force come from the timetable.
    bool limitsScheduled() const;

    void setPolicy(const RunPolicy &policy) { this->policy = policy; }
    const RunPolicy &runPolicy() const { return policy; }

Q_SIGNALS:
    void logLine(const QString &line);
    // A line about the run as a whole, such as a service given up on.
    void notice(const QString &line);
    void itemFinished(int index);
    void progressChanged();
    void runningChanged(bool running);
    // The run paused or went on, or pauses now for another reason.
    void pausedChanged(bool paused);
    // A service failed too often in a row and is given up on (line says which).
    void serviceGivenUp(const QString &line);
    void finished();

protected:
    // The work of the run as a whole besides its items (the spreadsheet).
    struct OwnWork
    {
        bool underWay = false;  // the run does not end before it is done
        bool failed = false;    // counts as a failure of the run
        bool retryable = false; // 重试失败 takes it up again
    };

    // resultHeader: the export's header row, above one row per item (resultRow).
    BatchRun(Api *api, OSSApi *ossApi, QStringList resultHeader, QObject *parent = nullptr);

    // Made once, in the job's constructor.
    Service &addService(const QString &name);

    // A new run: no items, services trusted again, the clock from zero. It
    // searches, showing searchText, until searchDone().
    void beginRun(const QString &searchText);
    void searchDone();
    // Ends a run that cannot go on, before it has found its items.
    void endEarly();

    int addItem(std::unique_ptr<Item> item, bool counted);
    int itemCount() const { return int(items.size()); }
    template <typename T>
    T &itemAt(int index) { return static_cast<T &>(*items.at(index)); }
    template <typename T>
    const T &itemAt(int index) const { return static_cast<const T &>(*items.at(index)); }
    // The job has changed the item's state: the counters follow, and an item
    // that has become final is told of.
    void changed(int index);

    // The item waits for this service now (nullptr: for none), with no try yet.
    void waitFor(int index, Service *service);
    // Sends the item's request, unless its service has been given up: then
    // the item is ended as failed.
    void send(int index);
    // The item's request has been answered: counts the outcome for its
    // service, which may be given up. False when the item is final by now.
    bool answered(int index, const TransferOutcome &outcome);
    // What became of an answered request, for the job to act on.
    enum class Settled {
        Gone,      // the item is final by now (its service was given up)
        Succeeded,
        Retrying,  // failed on the way; sent again after a pause
        Failed,    // failed for good, or out of tries
    };
    // Counts the answer for the item's service, then: succeeded, or sent
    // again later when the failure is transient and tries are left, or failed.
    Settled settle(int index, const TransferOutcome &outcome);
    // Sends the item's request again after a pause when it has tries left,
    // with one log line. False when it has had all its tries.
    bool retryLater(int index, const TransferOutcome &outcome);

    // Ends the run on the next turn of the event loop when nothing is left to
    // do: whoever finished the last item may have more to change first.
    void checkDone();

    // Services given up on are asked again, and a lapsed login is tried
    // again (a run that goes on watching).
    void trustServicesAgain();

    // The elapsed time in seconds, as the summaries give it.
    QString seconds() const;
    // How a summary begins: "上传完毕：" or, stopped, "上传已停止：", for the
    // job's name as shown.
    QString summaryHead(QStringView job) const;
    // How a summary ends: "，用时 X 秒".
    QString timeSpent() const;
    // Whether finished items are let go beyond the policy's bound.
    void setLettingGo(bool lettingGo) { this->lettingGo = lettingGo; }
    // The job's own work as it stands now, told whenever it changes (a new
    // run has none): the end of the run, its failures and 重试失败 follow it.
    void setOwnWork(OwnWork work);

    // The job's part.
    // The request of the step the item waits at.
    virtual RequestHandle request(int index) = 0;
    // Makes the item final as stopped, or as failed for reason (its service
    // has been given up); its request has been called off.
    virtual void end(int index, ItemOutcome outcome, const QString &reason) = 0;
    // Takes a failed or stopped item through the pipeline again.
    virtual void restart(int index) = 0;
    // Before a retry: takes the run's own work up again, or says why the
    // retry cannot go ahead.
    virtual QString retrying() { return {}; }
    // The run is over, or about to be stopped: ends what the job does besides
    // its items. The run tells that it is over right after.
    virtual void ending() {}
    // Item index's row of the export.
    virtual QStringList resultRow(int index) const = 0;
    // Item index is about to be let go: the job forgets what it keeps of it.
    virtual void lettingGoOf(int) {}

    Api *api;
    OSSApi *ossApi;

private:
    void tally(ItemOutcome outcome, bool counted, int delta);
    // The send policy changed its answer: items deferred go out once it lets them.
    void policyChanged();
    void resetServices();
    void giveUp(Service &service);
    void endIfDone();
    void endRun(Phase end);
    // Keeps item index among the finished ones, letting the oldest go.
    void keepFinished(int index);
    Item *slot(int index) const { return items.at(index).get(); }

    std::deque<Service> services;
    std::vector<std::unique_ptr<Item>> items; // null once let go
    std::deque<int> finishedKept;             // the finished items kept, oldest first
    bool lettingGo = true;
    const QStringList headerRow; // of the export
    OwnWork work;
    Counters counts;
    int retryableItems = 0; // counted items that failed or were stopped
    RunPolicy policy;
    Phase current = Phase::Idle;
    QString searching; // what the progress says while searching; empty once the search is over
    quint64 generation = 0; // tells timers of an earlier run or retry from the current one
    QTimer endCheck;
    QElapsedTimer clock;
    QPointer<SendPolicy> sending;
    SendPolicy::Hold held = SendPolicy::Hold::None;
    std::vector<int> deferred; // items that wait for the run to go on
    qint64 earlierMs = 0; // time of the earlier parts of this run (before a retry)
};
