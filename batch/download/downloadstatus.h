#pragma once

#include "base/itemoutcome.h"

#include <QString>

// Where a row of a download number stands.
enum class DownloadStatus {
    Ready,     // to be fetched (or, with a key that is no MD5, left as it is)
    Checking,  // a file is at its path already: being hashed to see whether it is the picture
    Mian,      // no picture needed
    NoImage,   // no picture for now
    Succeeded,
    LocalCopy, // its picture is at its path already, or is saved there by an earlier row
    Failed,
    Stopped,
};

// The status as kept and printed; shownStatus() gives it as the member reads it.
QString statusText(DownloadStatus status);
// Final or not, and how, for a row whose picture is fetched.
ItemOutcome outcomeOf(DownloadStatus status);
