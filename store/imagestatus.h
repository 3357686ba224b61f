#pragma once

#include "base/itemoutcome.h"

#include <QString>

#include <optional>

// Where a picture of the upload queue stands. The image table holds the text
// of each, in the program's own language; the member sees it translated.
enum class ImageStatus {
    Ready,          // queued, not yet probed
    Exists,         // the picture host holds it already
    Sending,        // on its way into the bucket
    OssFailed,      // the probe or the upload failed
    OssDone,        // in the bucket, not yet registered
    Uploaded,       // in the bucket and registered with the site
    ReadFailed,     // the file cannot be read: neither probed nor sent
    RegisterFailed, // in the bucket, but the site did not confirm its registration
    Stopped,        // not final when the member stopped the run
    Registered,     // unchanged since this account registered it on this site: nothing sent
    // Never in the image table:
    WouldUpload,    // a dry run's picture that a run would probe and send if absent
    LeftOut,        // a picture file the walk left out, for a reason of the site's rules
};

// The status as kept and printed (the database, the command line's result
// lines); shownStatus() (base/resulttext.h) gives it as the member reads it.
QString statusText(ImageStatus status);
// Final or not, and how.
ItemOutcome outcomeOf(ImageStatus status);
// The status a text of the image table stands for, if any.
std::optional<ImageStatus> imageStatusFromText(const QString &text);
