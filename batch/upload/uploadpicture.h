#pragma once

#include "base/filestamp.h"
#include "batch/batchrun.h"
#include "store/imagestatus.h"

#include <QSize>
#include <QString>

// One picture of an upload run: where it is in the pipeline, or how it ended.
// Its queue status, its outcome and the run's counters follow from its state.
class UploadPicture : public BatchRun::Item
{
public:
    enum class State {
        Queued,          // waiting for its place among the pictures ahead
        Hashing,         // its file is being read for the MD5
        Probing,         // asking the picture host whether it is stored
        Sending,         // on its way into the bucket
        Registering,     // in the bucket; its registration is on its way
        Exists,          // the picture host holds it already
        Uploaded,        // in the bucket and registered
        ReadFailed,      // its file could not be read
        StorageFailed,   // the probe or the upload failed
        RegisterFailed,  // in the bucket, but the site did not confirm its registration
        Stopped,         // stopped before it reached the bucket
        StoppedInBucket, // stopped while its registration was on its way
        Registered,      // unchanged since this account registered it on this site
        WouldUpload,     // a dry run's picture that a run would probe
        LeftOut,         // left out by the walk, for the reason given
    };
    static constexpr int STATE_COUNT = int(State::LeftOut) + 1;

    int id = 0; // its number among the selected pictures, in the walk's order, from 1; 0 when left out
    QString name;
    QString path;
    QString md5;
    QString reason; // why its last failure happened: "HTTP 403", "超时"
    State state = State::Queued;
    FileStamp stamp; // its file's when the walk met it, or before it was read
    QSize size;
    QString refusedFor; // the cause, when the bucket or the site refused it
    qint64 nextTryMs = 0; // a watch takes it again then (ms since the epoch), when it waits

    ImageStatus status() const { return statusOf(state); }
    ItemOutcome outcome() const override { return outcomeOf(status()); }
    // In the bucket: a retry only registers it again.
    bool isStored() const { return state == State::RegisterFailed || state == State::StoppedInBucket; }
    // Taking a place among the pictures ahead: hashing, probing or sending.
    bool isAhead() const { return state == State::Hashing || state == State::Probing || state == State::Sending; }

    static ImageStatus statusOf(State state);
};
