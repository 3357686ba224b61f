#include "batch/download/downloadstatus.h"

#include "base/transferoutcome.h"

namespace {

struct Entry
{
    DownloadStatus status;
    QStringView text;
    ItemOutcome outcome;
};

constexpr Entry ENTRIES[] = {
    {DownloadStatus::Ready, u"准备下载", ItemOutcome::Open},
    {DownloadStatus::Mian, u"免图", ItemOutcome::Skipped},
    {DownloadStatus::NoImage, u"暂不配图", ItemOutcome::Skipped},
    {DownloadStatus::Succeeded, u"下载成功", ItemOutcome::Succeeded},
    {DownloadStatus::Failed, u"下载失败", ItemOutcome::Failed},
    {DownloadStatus::Stopped, STOPPED_TEXT, ItemOutcome::Stopped},
};

const Entry &entryOf(DownloadStatus status)
{
    for (const Entry &entry : ENTRIES) {
        if (entry.status == status)
            return entry;
    }
    Q_UNREACHABLE();
}

} // namespace

QString statusText(DownloadStatus status)
{
    return entryOf(status).text.toString();
}

ItemOutcome outcomeOf(DownloadStatus status)
{
    return entryOf(status).outcome;
}
