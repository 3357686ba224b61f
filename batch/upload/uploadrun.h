#pragma once

#include "base/transferoutcome.h"
#include "batch/batchrun.h"
#include "store/imagestatus.h"

#include <QString>
#include <QTimer>

#include <deque>
#include <vector>

class Api;
class ImageReader;
class OSSApi;
class QueueTransaction;

// One picture of an upload run, as the run keeps it.
struct UploadPicture
{
    enum class Step { Reading, Probing, Sending, Registering, Done };

    int id = 0;
    QString name;
    QString path;
    QString md5;
    ImageStatus status = ImageStatus::Ready;
    QString reason;      // why its last failure happened: "HTTP 403", "超时"
    Step step = Step::Reading;
    bool stored = false; // the bucket holds it: a retry only registers it again
};

// The batch upload: walks a folder a slice at a time, queues the pictures
// that meet the site's rules and takes each through MD5, existence probe,
// storage upload and registration with the site. A picture's id is its
// number in the walk's order, from 1; it is item id - 1 of the run.
//
// One upload run per pair of clients: replies are matched by picture id.
class UploadRun : public BatchRun
{
    Q_OBJECT

public:
    UploadRun(Api *api, OSSApi *ossApi, QObject *parent = nullptr);
    ~UploadRun() override;

    // A new run over folder (the working folder when empty): the queue is
    // emptied and ids start at 1. Ignored while a run is in progress.
    void start(const QString &folder);

    bool isWalking() const { return walking; }
    const UploadPicture *picture(int id) const;

    bool isSearching() const override { return walking; }
    QString progressText() const override;
    QString summary() const override;
    // Columns: id, name, path, MD5, status, reason.
    QList<QStringList> resultRows() const override;
    ItemReport report(int index) const override;

public Q_SLOTS:
    void readImage(int total);
    void finishRead();
    void finishExists(bool exists, int id, const QString &md5, const TransferOutcome &outcome);
    void finishUpload(bool success, int id, const QString &md5, const TransferOutcome &outcome);
    void successOss(int id, const QString &md5);
    void failOss(int id, const QString &md5, const TransferOutcome &outcome);

protected:
    // The walk is the run's own work; its queue writes are grouped.
    bool hasOwnWork() const override { return walking; }
    void stopOwnWork() override;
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
    void startStep(int index, Step step);
    // Fails the picture at the step it is at, with that step's log line.
    void failAtStep(int index, const QString &reason);
    // The picture waiting at step for the reply to id, or -1.
    int waitingAt(int id, Step step, const TransferOutcome *outcome = nullptr);
    Service *serviceFor(Step step);
    void setStatus(int index, ImageStatus status);
    void finish(int index, ImageStatus status, const QString &line, const QString &reason = {});

    ImageReader *reader;
    QTimer walkTimer;
    Service &site;
    Service &bucket;
    Service &pictureHost;

    std::vector<UploadPicture> pictures; // by id - 1
    bool walking = false;
    std::deque<QueueTransaction> transactions; // one per stretch of changes under way
};
