#pragma once

#include "base/filestamp.h"

#include <QHash>
#include <QString>

// A watch's pictures that the bucket or the site keeps refusing for the same
// cause: each waits a growing number of rescans before it is taken again (1,
// then 3, 9, 27 …, at most maxWait), so that it is not sent at every rescan
// for the life of the watch. A change of its file ends the wait. Failures on
// the way (a service down, a time-out) are none of its business: the picture
// was never refused.
class RetryBackoff
{
public:
    void setMaxWait(int rescans) { maxWait = rescans; }
    // A rescan of the whole tree begins.
    void rescanned() { ++rescans; }

    // The picture was refused for cause: returns the rescans it waits now.
    int refused(const QString &path, const FileStamp &stamp, const QString &cause);
    // The picture did not fail, or failed on the way: it waits no more.
    void clear(const QString &path) { entries.remove(path); }
    // Whether the picture, its file having stamp now, is still to wait. A
    // changed file ends its wait.
    bool isWaiting(const QString &path, const FileStamp &stamp);

private:
    struct Entry
    {
        FileStamp stamp;
        QString cause;
        int refusals = 0;
        quint64 due = 0; // the rescan that takes it again
    };

    QHash<QString, Entry> entries;
    quint64 rescans = 0;
    int maxWait = 1;
};
