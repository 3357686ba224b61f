/*
 * Maps each ImageStatus to the text the image table keeps and to its outcome, through one table
 * that all three functions search.
 */
#include "store/imagestatus.h"

#include "base/statustable.h"

namespace {

// QT_TRANSLATE_NOOP leaves each text as written and marks it for translation in the Result
// context. Ready, Sending and OssDone are the only Open rows, the ones countUnfinishedImages
// counts.
constexpr StatusEntry<ImageStatus> STATUSES[] = {
    {ImageStatus::Ready, u"" QT_TRANSLATE_NOOP("Result", "准备上传"), ItemOutcome::Open},
    {ImageStatus::Exists, u"" QT_TRANSLATE_NOOP("Result", "已经存在"), ItemOutcome::Skipped},
    {ImageStatus::Sending, u"" QT_TRANSLATE_NOOP("Result", "开始发送"), ItemOutcome::Open},
    {ImageStatus::OssFailed, u"" QT_TRANSLATE_NOOP("Result", "OSS失败"), ItemOutcome::Failed},
    {ImageStatus::OssDone, u"" QT_TRANSLATE_NOOP("Result", "OSS成功"), ItemOutcome::Open},
    {ImageStatus::Uploaded, u"" QT_TRANSLATE_NOOP("Result", "上传成功"), ItemOutcome::Succeeded},
    {ImageStatus::ReadFailed, u"" QT_TRANSLATE_NOOP("Result", "读取失败"), ItemOutcome::Failed},
    {ImageStatus::RegisterFailed, u"" QT_TRANSLATE_NOOP("Result", "登记失败"), ItemOutcome::Failed},
    {ImageStatus::Stopped, STOPPED_TEXT, ItemOutcome::Stopped},
    {ImageStatus::Registered, u"" QT_TRANSLATE_NOOP("Result", "已登记"), ItemOutcome::Skipped},
    {ImageStatus::WouldUpload, u"" QT_TRANSLATE_NOOP("Result", "将上传"), ItemOutcome::Skipped},
    {ImageStatus::LeftOut, u"" QT_TRANSLATE_NOOP("Result", "未选中"), ItemOutcome::Skipped},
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
    // The reverse of statusText: the status whose text matches, or none.
    return statusOfText(STATUSES, text);
}
