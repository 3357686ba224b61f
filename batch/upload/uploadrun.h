#pragma once

#include "base/filestamp.h"
#include "base/transferoutcome.h"
#include "batch/batchrun.h"
#include "store/hashcache.h"
#include "store/imagestatus.h"
#include "store/uploadlock.h"

#include <QSize>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

class Database;
class ImageQueueWriter;
class ImageReader;
class PictureHasher;
class QueueTransaction;
class UploadJournal;

// One picture of an upload run, as the run keeps it.
struct UploadPicture
{
    enum class Step { Reading, Hashing, Probing, Sending, Registering, Done };

    int id = 0;
    QString name;
    QString path;
    QString md5;
    ImageStatus status = ImageStatus::Ready;
    QString reason;      // why its last failure happened: "HTTP 403", "超时"
    Step step = Step::Reading;
    bool stored = false; // the bucket holds it: a retry only registers it again
    FileStamp stamp;     // its file when the walk met it
    QSize size;
};

// The batch upload: walks a folder a slice at a time, queues the pictures
// that meet the site's rules and takes each through MD5, existence probe,
// storage upload and registration with the site. A picture's id is its
// number in the walk's order, from 1; it is item id - 1 of the run.
//
// MD5s are computed on worker threads, a bounded number of pictures ahead of
// the uploads (RunPolicy::hashAhead); a picture whose file is unchanged since
// an earlier run comes with its MD5 from the hash cache, is not read at all,
// and waits for its place all the same. An upload is entered in
// the journal before it is sent and leaves it when the site confirms the
// registration, so that a later run registers what an earlier one sent but
// did not get registered. One upload run at a time per database.
//
// One upload run per pair of clients: replies are matched by picture id.
class UploadRun : public BatchRun
{
    Q_OBJECT

public:
    UploadRun(Api *api, OSSApi *ossApi, Database *database, QObject *parent = nullptr);
    ~UploadRun() override;

    // A new run over folder (the working folder when empty): the queue is
    // emptied and ids start at 1. Returns why it cannot start (another
    // process's upload run is under way), or an empty text. Ignored while a
    // run is in progress.
    QString start(const QString &folder);
    // Reads and hashes every picture of the next run, cache or not (and
    // refreshes the cache).
    void setRehash(bool rehash) { this->rehash = rehash; }

    bool isWalking() const { return walking; }
    const UploadPicture *picture(int id) const;

    bool isSearching() const override { return walking; }
    QString progressText() const override;
    QString summary() const override;
    // Columns: id, name, path, MD5, status, reason.
    QList<QStringList> resultRows() const override;
    ItemReport report(int index) const override;

    // Why a second upload run cannot start while another process's is under way.
    static QString busyText();
    // Pictures of an earlier run that did not end (the program was killed,
    // the power went): the same folder again picks up where it stopped. None
    // while that run still goes on, in another copy of the program, or while
    // this one runs.
    int unfinishedFromEarlier() const;

public Q_SLOTS:
    void readImage(int total);
    void finishRead();
    void finishHash(int id, const QString &md5);
    void finishExists(bool exists, int id, const QString &md5, const TransferOutcome &outcome);
    void finishUpload(bool success, int id, const QString &md5, const TransferOutcome &outcome);
    void successOss(int id, const QString &md5);
    void failOss(int id, const QString &md5, const TransferOutcome &outcome);

protected:
    // The walk and the hashes are the run's own work; its queue writes are grouped.
    bool hasOwnWork() const override { return walking; }
    void stopOwnWork() override;
    QString prepareRetry() override;
    void retryOwnWork() override;
    void runEnding() override;
    void beginChanges() override;
    void endChanges() override;
    QString itemLabel(int index) const override;
    void sendItem(int index) override;
    void endItem(int index, ItemOutcome outcome, const QString &reason) override;
    void restartItem(int index) override;

private:
    using Step = UploadPicture::Step;

    void walkSome();
    void enter(int index);
    // Takes pictures from the waiting ones into the hashes and probes while
    // fewer than the policy's bound are ahead.
    void admitMore();
    void startStep(int index, Step step);
    void setStep(int index, Step step);
    // Fails the picture at the step it is at, with that step's log line.
    void failAtStep(int index, const QString &reason);
    // The picture waiting at step for the reply to id, or -1.
    int waitingAt(int id, Step step, const TransferOutcome *outcome = nullptr);
    Service *serviceFor(Step step);
    void setStatus(int index, ImageStatus status);
    void finish(int index, ImageStatus status, const QString &line, const QString &reason = {});
    void tellUnregisteredElsewhere();
    ImageQueueWriter &queue();
    // The journal of the account logged in now, on its site.
    UploadJournal journal() const;

    Database *database;
    ImageReader *reader;
    PictureHasher *hasher;
    QTimer walkTimer;
    Service &site;
    Service &bucket;
    Service &pictureHost;

    std::vector<UploadPicture> pictures; // by id - 1
    std::deque<int> waiting;             // pictures waiting for a place among those ahead
    int ahead = 0;                       // pictures hashing, probing or sending
    QString folder;
    bool walking = false;
    bool rehash = false;
    HashCache cache;
    UploadLock lock;
    std::unique_ptr<ImageQueueWriter> queueWriter; // for as long as a run goes on
    std::deque<QueueTransaction> transactions; // one per stretch of changes under way
};
