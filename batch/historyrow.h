#pragma once

#include "batch/batchrun.h"
#include "store/history.h"

#include <QString>

// The history's row of an item that has just finished, as both runs record
// it: its status, subject and reason as given, its file and MD5, and whether
// it failed from its outcome. nextTryMs: when a watch takes it again, if it waits.
HistoryEntry historyRow(HistoryJob job, const QString &account, const BatchRun::Item &item,
                        const ItemReport &report, const QString &path, const QString &md5, qint64 nextTryMs = 0);
