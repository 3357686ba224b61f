#pragma once

#include "batch/batchrun.h"
#include "batch/download/downloadstatus.h"

#include <QString>

// One row of a download number, as the run keeps it. Its status is its one
// state; its outcome follows from it.
class DownloadRow : public BatchRun::Item
{
public:
    QString category;
    QString name;
    QString path; // empty when the category or name could not be a file name
    QString md5;
    DownloadStatus status = DownloadStatus::Ready;
    QString reason; // why its last failure happened: "HTTP 404", "超时"

    // The row as the site names it: "热菜/红烧肉".
    QString subject() const { return category + QLatin1Char('/') + name; }
    // Its picture is fetched: a 32-character key and a path to put it.
    bool isFetched() const;
    // Its key is an MD5 (32 hex digits), which what is fetched must match.
    // Another key of 32 characters is fetched without a check.
    bool hasMd5Key() const;
    ItemOutcome outcome() const override;
};
