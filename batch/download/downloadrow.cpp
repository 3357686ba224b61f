#include "batch/download/downloadrow.h"

namespace {

const int MD5_LENGTH = 32;

bool isAsciiHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

bool DownloadRow::isFetched() const
{
    return !path.isEmpty() && md5.size() == MD5_LENGTH;
}

bool DownloadRow::hasMd5Key() const
{
    if (md5.size() != MD5_LENGTH)
        return false;
    for (const QChar c : md5) {
        if (!isAsciiHexDigit(c.unicode()))
            return false;
    }
    return true;
}

ItemOutcome DownloadRow::outcome() const
{
    if (isFetched())
        return outcomeOf(status);
    // Nothing to fetch: a row whose name cannot be placed fails, a marker or
    // a key that is no MD5 is left as it is.
    return status == DownloadStatus::Failed ? ItemOutcome::Failed : ItemOutcome::Skipped;
}
