#include "batch/upload/retrybackoff.h"

#include <algorithm>

namespace {

// Each refusal for the same cause multiplies the wait by this.
const int WAIT_GROWTH = 3;

} // namespace

int RetryBackoff::refused(const QString &path, const FileStamp &stamp, const QString &cause)
{
    Entry &entry = entries[path];
    if (entry.cause != cause || entry.stamp != stamp)
        entry.refusals = 0;
    entry.stamp = stamp;
    entry.cause = cause;
    ++entry.refusals;
    int wait = 1;
    for (int i = 1; i < entry.refusals && wait < maxWait; ++i)
        wait *= WAIT_GROWTH;
    wait = std::min(wait, std::max(maxWait, 1));
    // It sits out the next `wait` rescans and is taken at the one after.
    entry.due = rescans + quint64(wait) + 1;
    return wait;
}

bool RetryBackoff::isWaiting(const QString &path, const FileStamp &stamp)
{
    const auto found = entries.constFind(path);
    if (found == entries.cend())
        return false;
    if (found->stamp != stamp) {
        entries.erase(found);
        return false;
    }
    return rescans < found->due;
}
