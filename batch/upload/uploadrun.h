#pragma once

#include "batch/batchrun.h"
#include "batch/upload/imagereader.h"
#include "batch/upload/retrybackoff.h"
#include "batch/upload/uploadpicture.h"

#include <QHash>
#include <QString>

#include <array>
#include <deque>
#include <vector>

class Database;
class FolderWatch;
class PictureHasher;
class PictureSource;
class UploadRecorder;
struct TransferOutcome;

// The batch upload: each picture its source finds goes through MD5, probe,
// upload and registration, and its recorder writes what became of it. Picture
// id n is the n-th selected picture. See docs/architecture.md, "The upload run".
class UploadRun : public BatchRun
{
    Q_OBJECT

public:
    UploadRun(Api *api, OSSApi *ossApi, Database *database, QObject *parent = nullptr);
    ~UploadRun() override;

    // A new run over folder (the working folder when empty); ignored while a
    // run is in progress. Returns why it cannot start, or an empty text.
    QString start(const QString &folder);
    // A new run over the given picture files (from the history: the failed
    // ones of a day), as start() does for a folder; it never watches.
    QString startFiles(const QStringList &paths);
    // Reads and hashes every picture of the next run, cache or not (and
    // refreshes the cache).
    void setRehash(bool rehash) { this->rehash = rehash; }
    // Probes every picture of the next run, also those this account has
    // registered on this site since their files last changed.
    void setRecheck(bool recheck) { this->recheck = recheck; }
    // Dry runs for account walk and hash but send nothing and write neither
    // queue nor journal; each picture ends "将上传", "已登记" or "未选中".
    void setDryRun(bool dryRun, const QString &account = QString());
    // The next runs go on watching the tree once their walk is done, until
    // stopped or the folder is gone.
    void setWatch(bool watch) { this->watch = watch; }
    bool isWatching() const;
    // The watched folder went away while it was watched.
    bool lostFolder() const { return folderLost; }
    // The folder of the current or last run, as it was given.
    QString folderPath() const { return folder; }
    // The watch's timing and its notifications (for tests).
    FolderWatch *folderWatch() const;

    // The picture, while it is kept; nullptr once let go.
    const UploadPicture *picture(int id) const;
    // Pictures of the run in this state.
    int count(UploadPicture::State state) const { return tally.at(std::size_t(state)); }
    // The picture files the walk left out, of those kept: their paths and why.
    QList<ItemReport> leftOut() const;

    QString summary() const override;
    ItemReport report(int index) const override;

    // Why a second upload run cannot start while another process's is under way.
    static QString busyText();
    // Pictures of an earlier run that did not end (a killed program), which
    // the same folder picks up again; none while any upload run goes on.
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
    // Columns: id, name, path, MD5, status, reason.
    QStringList resultRow(int index) const override;
    void lettingGoOf(int index) override;

private:
    using State = UploadPicture::State;

    // One row of the steps table; failedLine is untranslated, %1 the picture's path.
    struct Step
    {
        State state;
        Service *service;
        RequestHandle (UploadRun::*request)(int index);
        const char *failedLine;
        State failed;
    };

    UploadPicture &pictureAt(int index) { return itemAt<UploadPicture>(index); }
    const UploadPicture &pictureAt(int index) const { return itemAt<UploadPicture>(index); }

    // What the source hands over.
    void found(const ImageReader::Found &found);
    void leaveOut(const ImageReader::Found &file, const QString &reason);
    void walkDone();
    bool isUnderWay(const QString &path) const;
    // A picture of this run taken again (it failed, or changed) stays one
    // picture: the same number, its outcome replaced.
    void retake(int index, const ImageReader::Found &found);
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
    // The requests of the steps; each answer goes to the step's handler above.
    RequestHandle probe(int index);
    RequestHandle upload(int index);
    RequestHandle registration(int index);
    // The step the picture waits at in state, or nullptr.
    const Step *stepAt(State state) const;
    // The watch and the lost folder, as the run's own work.
    void ownWorkChanged();
    // Moves the picture on to a step that waits for a service, and sends it.
    void startStep(int index, State step);
    void setState(int index, State state);
    // The state changed without telling the run's counters yet.
    void moveTo(int index, State state);
    // Fails the picture at the step it is at, with that step's log line.
    void failAtStep(int index, const TransferOutcome &outcome);
    // Makes the picture final, with its log line.
    void finish(int index, State state, const QString &line, const QString &reason = {});
    // What start() and startFiles() share: false when another upload runs.
    bool begin(const QString &folder);

    PictureHasher *hasher;
    PictureSource *source;
    UploadRecorder *recorder;
    RetryBackoff backoff;
    Service &site;
    Service &bucket;
    Service &pictureHost;
    const std::vector<Step> steps; // in the order a picture takes them

    std::deque<int> waiting;    // pictures waiting for a place among those ahead
    int ahead = 0;              // pictures hashing, probing or sending
    std::vector<int> indexOfId; // by picture id - 1
    QHash<QString, int> indexOfPath; // of the selected pictures kept
    std::array<int, UploadPicture::STATE_COUNT> tally{};
    QString folder;
    bool rehash = false;
    bool recheck = false;
    bool dryRun = false;
    bool watch = false;
    bool watchingFiles = false; // this run goes on watching once its walk is done
    bool folderLost = false; // the watched folder went away
    QString dryRunAccount;
};
