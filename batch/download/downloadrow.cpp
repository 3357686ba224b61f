#include "batch/download/downloadrow.h"

namespace {

const int MD5_LENGTH = 32;

} // namespace

bool DownloadRow::isFetched() const
{
    return !path.isEmpty() && md5.size() == MD5_LENGTH;
}

ItemOutcome DownloadRow::outcome() const
{
    if (isFetched())
        return outcomeOf(status);
    // Nothing to fetch: a row whose name cannot be placed fails, a marker or
    // a key that is no MD5 is left as it is.
    return status == DownloadStatus::Failed ? ItemOutcome::Failed : ItemOutcome::Skipped;
}
