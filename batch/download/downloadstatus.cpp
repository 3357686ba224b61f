#include "batch/download/downloadstatus.h"

#include "base/transferoutcome.h"

QString statusText(DownloadStatus status)
{
    switch (status) {
    case DownloadStatus::Ready:
        return QStringLiteral("准备下载");
    case DownloadStatus::Mian:
        return QStringLiteral("免图");
    case DownloadStatus::NoImage:
        return QStringLiteral("暂不配图");
    case DownloadStatus::Succeeded:
        return QStringLiteral("下载成功");
    case DownloadStatus::Failed:
        return QStringLiteral("下载失败");
    case DownloadStatus::Stopped:
        return STOPPED_TEXT;
    }
    return {};
}
