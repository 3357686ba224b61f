/*
 * Maps each pipeline state of an upload picture onto the queue status that its row, and so its
 * outcome, shows.
 */
#include "batch/upload/uploadpicture.h"

ImageStatus UploadPicture::statusOf(State state)
{
    // Several states share one status. Queued, Hashing and Probing all show as Ready, and Stopped
    // and StoppedInBucket both leave the switch and end as Stopped.
    switch (state) {
    case State::Queued:
    case State::Hashing:
    case State::Probing:
        return ImageStatus::Ready;
    case State::Sending:
        return ImageStatus::Sending;
    case State::Registering:
        return ImageStatus::OssDone;
    case State::Exists:
        return ImageStatus::Exists;
    case State::Uploaded:
        return ImageStatus::Uploaded;
    case State::ReadFailed:
        return ImageStatus::ReadFailed;
    case State::StorageFailed:
        return ImageStatus::OssFailed;
    case State::RegisterFailed:
        return ImageStatus::RegisterFailed;
    case State::Registered:
        return ImageStatus::Registered;
    case State::WouldUpload:
        return ImageStatus::WouldUpload;
    case State::LeftOut:
        return ImageStatus::LeftOut;
    case State::Stopped:
    case State::StoppedInBucket:
        break;
    }
    return ImageStatus::Stopped;
}
