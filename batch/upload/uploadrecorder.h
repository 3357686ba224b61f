#pragma once

#include "base/filestamp.h"
#include "store/hashcache.h"
#include "store/history.h"
#include "store/imagequeue.h"
#include "store/registeredpictures.h"
#include "store/uploadjournal.h"
#include "store/uploadlock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Database;
class TurnWrites;
class UploadPicture;

// What an upload run writes to the database and remembers from earlier runs,
// its writes gathered into one transaction per turn of the event loop. A dry
// run reads what is remembered and writes only the hash cache.
class UploadRecorder : public QObject
{
    Q_OBJECT

public:
    explicit UploadRecorder(Database &database, QObject *parent = nullptr);
    ~UploadRecorder() override;

    // False when another process's upload run holds the lock.
    bool lock();
    // Pictures of an earlier run that did not end, unless that run still goes on.
    int unfinishedFromEarlier() const;

    // A new run of account on domain over root: the queue is emptied (not
    // for a dry run); with recheck, no picture counts as registered; with
    // rehash the cache is neither read nor pruned.
    void beginRun(const QString &account, const QString &domain, const QString &root, bool dryRun, bool recheck,
                  bool rehash);
    // For the walk's lookups; nullptr when the cache is not read.
    HashCache *hashCache() { return rehash ? nullptr : &cache; }
    // After a walk through the whole folder: forgets the files that are gone.
    void walkedAll();

    // This account registered the picture on this site, and its file is unchanged since.
    bool isRegistered(const UploadPicture &picture) const;
    void found(const UploadPicture &picture);
    void statusChanged(const UploadPicture &picture);
    void hashed(const UploadPicture &picture);
    // Entered, and written out, before it is sent: an upload that reaches
    // the bucket but whose registration never comes is found again by a
    // later run, even when this one is killed.
    void aboutToSend(const UploadPicture &picture);
    // Sent by an earlier run whose registration never came through.
    bool sentEarlier(const UploadPicture &picture) const;
    void registered(const UploadPicture &picture);
    // The picture is final; nextTryMs: when it will be taken again, if it waits.
    void finished(const UploadPicture &picture, qint64 nextTryMs = 0);
    // Before a retry: another copy of the program may have run an upload
    // since, so the queue is this run's again. False when it holds the lock.
    bool takeQueueAgain();
    void requeue(const UploadPicture &picture);
    // The line about pictures sent but not registered in other folders than
    // root, or an empty text.
    QString unregisteredElsewhere() const;
    // The run is over: everything written out, the lock given back.
    void endRun();

private:
    UploadJournal journal() const;
    ImageQueueWriter &queue();

    Database &database;
    HashCache cache;
    History history;
    UploadLock uploadLock;
    TurnWrites *writes;
    std::unique_ptr<ImageQueueWriter> queueWriter; // for as long as a run goes on
    std::optional<RegisteredPictures> registeredPictures;
    QString account;
    QString domain;
    QString root;
    bool dryRun = false;
    bool rehash = false;
};
