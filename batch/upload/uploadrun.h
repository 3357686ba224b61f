#pragma once

#include "batch/batchrun.h"
#include "batch/upload/uploadpicture.h"
#include "store/hashcache.h"
#include "store/queuetransaction.h"
#include "store/registeredpictures.h"
#include "store/uploadlock.h"

#include <QHash>
#include <QString>
#include <QTimer>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class Database;
class FolderWatch;
class ImageQueueWriter;
class ImageReader;
class PictureHasher;
class UploadJournal;
struct TransferOutcome;

// The batch upload: walks a folder a slice at a time, queues the pictures
// that meet the site's rules and takes each through MD5, existence probe,
// storage upload and registration with the site. Picture id n is item n - 1.
//
// MD5s are computed on worker threads, a bounded number of pictures ahead of
// the uploads (RunPolicy::hashAhead); a picture whose file is unchanged since
// an earlier run comes with its MD5 from the hash cache, is not read at all,
// and waits for its place all the same. An upload is entered in
// the journal before it is sent and leaves it when the site confirms the
// registration, so that a later run registers what an earlier one sent but
// did not get registered. One upload run at a time per database.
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
    // Probes every picture of the next run, also those this account has
    // registered on this site since their files last changed.
    void setRecheck(bool recheck) { this->recheck = recheck; }
    // Makes the next runs dry runs for account (or real ones again): they
    // walk and hash as a run does, send no request and write neither the
    // queue nor the journal; each picture ends "将上传", "已登记" or "未选中".
    void setDryRun(bool dryRun, const QString &account = QString());
    // Makes the next runs go on once their walk is done: they watch the folder
    // tree and take each picture that appears or changes, once it has settled,
    // until they are stopped (or the folder is gone).
    void setWatch(bool watch) { this->watch = watch; }
    bool isWatching() const;
    // The watched folder went away while it was watched.
    bool lostFolder() const { return folderLost; }
    // The folder of the current or last run, as it was given.
    QString folderPath() const { return folder; }
    // The watch's timing and its notifications (for tests).
    FolderWatch *folderWatch() const { return watcher; }

    const UploadPicture *picture(int id) const;
    // Pictures of the run in this state.
    int count(UploadPicture::State state) const { return tally.at(std::size_t(state)); }
    // The picture files the walk left out: their paths and why.
    QList<ItemReport> leftOut() const;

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

Q_SIGNALS:
    // The walk is done and the folder is watched now, or no longer.
    void watchingChanged(bool watching);

protected:
    RequestHandle request(int index) override;
    void end(int index, ItemOutcome outcome, const QString &reason) override;
    void restart(int index) override;
    QString retrying() override;
    void ending() override;
    OwnWork ownWork() const override;

private:
    using State = UploadPicture::State;

    UploadPicture &pictureAt(int index) { return itemAt<UploadPicture>(index); }
    const UploadPicture &pictureAt(int index) const { return itemAt<UploadPicture>(index); }

    void walkSome();
    // A settled picture file the watch offers.
    void offered(const QString &path);
    void retake(int index);
    void found(int id);
    void leaveOut(const QString &path, const QString &reason);
    void walkDone();
    void startWatching();
    // A picture is final: while watching, one that failed, or whose file
    // changed meanwhile, is taken again later.
    void finalWhileWatching(int index);
    QString account() const;
    // Into the line of pictures waiting for their place.
    void enter(int index);
    // Takes pictures from the waiting ones into the hashes and probes while
    // fewer than the policy's bound are ahead.
    void admitMore();
    void hashed(int index, const QString &md5);
    // On to the probe, or, in a dry run, to its end: it would be probed.
    void toProbe(int index);
    void probed(int index, const TransferOutcome &outcome);
    void sent(int index, const TransferOutcome &outcome);
    void registered(int index, const TransferOutcome &outcome);
    // Moves the picture on to a step that waits for a service, and sends it.
    void startStep(int index, State step);
    void setState(int index, State state);
    // The state changed without telling the run's counters yet.
    void moveTo(int index, State state);
    // Fails the picture at the step it is at, with that step's log line.
    void failAtStep(int index, const QString &reason);
    // Makes the picture final, with its log line.
    void finish(int index, State state, const QString &line, const QString &reason = {});
    Service *serviceFor(State step);
    void tellUnregisteredElsewhere();
    // The queue's writer, its writes gathered into one transaction for this
    // turn of the event loop.
    ImageQueueWriter &queue();
    void commitWrites();
    // The journal of the account logged in now, on its site.
    UploadJournal journal() const;

    Database *database;
    ImageReader *reader;
    PictureHasher *hasher;
    FolderWatch *watcher;
    QTimer walkTimer;
    Service &site;
    Service &bucket;
    Service &pictureHost;

    std::deque<int> waiting;    // pictures waiting for a place among those ahead
    int ahead = 0;              // pictures hashing, probing or sending
    std::vector<int> indexOfId; // by picture id - 1
    QHash<QString, int> indexOfPath; // of the selected pictures
    int retaking = -1;          // the picture the watch takes again, while it is looked at
    std::array<int, UploadPicture::STATE_COUNT> tally{};
    QString folder;
    bool rehash = false;
    bool recheck = false;
    bool dryRun = false;
    bool watch = false;
    bool folderLost = false; // the watched folder went away
    QString dryRunAccount;
    HashCache cache;
    std::optional<RegisteredPictures> registeredPictures; // of the account on the site, for the run under way
    UploadLock lock;
    std::unique_ptr<ImageQueueWriter> queueWriter; // for as long as a run goes on
    std::optional<QueueTransaction> writes;       // the writes of this turn of the event loop
    QTimer commitTimer;
};
