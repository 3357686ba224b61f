#include "store/imagestatus.h"

#include "base/statustable.h"

namespace {

constexpr StatusEntry<ImageStatus> STATUSES[] = {
    {ImageStatus::Ready, u"准备上传", ItemOutcome::Open},
    {ImageStatus::Exists, u"已经存在", ItemOutcome::Skipped},
    {ImageStatus::Sending, u"开始发送", ItemOutcome::Open},
    {ImageStatus::OssFailed, u"OSS失败", ItemOutcome::Failed},
    {ImageStatus::OssDone, u"OSS成功", ItemOutcome::Open},
    {ImageStatus::Uploaded, u"上传成功", ItemOutcome::Succeeded},
    {ImageStatus::ReadFailed, u"读取失败", ItemOutcome::Failed},
    {ImageStatus::RegisterFailed, u"登记失败", ItemOutcome::Failed},
    {ImageStatus::Stopped, STOPPED_TEXT, ItemOutcome::Stopped},
    {ImageStatus::Registered, u"已登记", ItemOutcome::Skipped},
    {ImageStatus::WouldUpload, u"将上传", ItemOutcome::Skipped},
    {ImageStatus::LeftOut, u"未选中", ItemOutcome::Skipped},
};

} // namespace

QString statusText(ImageStatus status)
{
    return entryOf(STATUSES, status).text.toString();
}

ItemOutcome outcomeOf(ImageStatus status)
{
    return entryOf(STATUSES, status).outcome;
}

std::optional<ImageStatus> imageStatusFromText(const QString &text)
{
    return statusOfText(STATUSES, text);
}
