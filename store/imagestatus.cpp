#include "store/imagestatus.h"

#include "base/transferoutcome.h"

#include <iterator>

namespace {

const ImageStatus ALL[] = {ImageStatus::Ready,    ImageStatus::Exists,     ImageStatus::Sending,
                           ImageStatus::OssFailed, ImageStatus::OssDone,   ImageStatus::Uploaded,
                           ImageStatus::ReadFailed, ImageStatus::RegisterFailed, ImageStatus::Stopped};

} // namespace

QString statusText(ImageStatus status)
{
    switch (status) {
    case ImageStatus::Ready:
        return QStringLiteral("准备上传");
    case ImageStatus::Exists:
        return QStringLiteral("已经存在");
    case ImageStatus::Sending:
        return QStringLiteral("开始发送");
    case ImageStatus::OssFailed:
        return QStringLiteral("OSS失败");
    case ImageStatus::OssDone:
        return QStringLiteral("OSS成功");
    case ImageStatus::Uploaded:
        return QStringLiteral("上传成功");
    case ImageStatus::ReadFailed:
        return QStringLiteral("读取失败");
    case ImageStatus::RegisterFailed:
        return QStringLiteral("登记失败");
    case ImageStatus::Stopped:
        return STOPPED_TEXT;
    }
    return {};
}

std::optional<ImageStatus> imageStatusFromText(const QString &text)
{
    for (const ImageStatus status : ALL) {
        if (statusText(status) == text)
            return status;
    }
    return std::nullopt;
}
