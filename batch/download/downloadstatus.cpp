/*
 * Maps each DownloadStatus to the text it is kept and printed as, and to the ItemOutcome a fetched
 * row ends with, through one table that entryOf looks the status up in.
 */
#include "batch/download/downloadstatus.h"

#include "base/statustable.h"

namespace {

// One entry per enumerator. Ready and Checking are Open, so their row is not yet finished; Mian,
// NoImage and LocalCopy are Skipped rather than Succeeded.
constexpr StatusEntry<DownloadStatus> STATUSES[] = {
    {DownloadStatus::Ready, u"" QT_TRANSLATE_NOOP("Result", "准备下载"), ItemOutcome::Open},
    {DownloadStatus::Checking, u"" QT_TRANSLATE_NOOP("Result", "核对中"), ItemOutcome::Open},
    {DownloadStatus::Mian, u"" QT_TRANSLATE_NOOP("Result", "免图"), ItemOutcome::Skipped},
    {DownloadStatus::NoImage, u"" QT_TRANSLATE_NOOP("Result", "暂不配图"), ItemOutcome::Skipped},
    {DownloadStatus::Succeeded, u"" QT_TRANSLATE_NOOP("Result", "下载成功"), ItemOutcome::Succeeded},
    {DownloadStatus::LocalCopy, u"" QT_TRANSLATE_NOOP("Result", "本地已有"), ItemOutcome::Skipped},
    {DownloadStatus::Failed, u"" QT_TRANSLATE_NOOP("Result", "下载失败"), ItemOutcome::Failed},
    {DownloadStatus::Stopped, STOPPED_TEXT, ItemOutcome::Stopped},
};

} // namespace

QString statusText(DownloadStatus status)
{
    return entryOf(STATUSES, status).text.toString();
}

ItemOutcome outcomeOf(DownloadStatus status)
{
    return entryOf(STATUSES, status).outcome;
}
