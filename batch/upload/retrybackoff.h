#pragma once

#include "base/filestamp.h"

#include <QHash>
#include <QString>

// A watch's pictures the bucket or the site keeps refusing for the same cause,
// each waiting 1, 3, 9, 27 … rescans (at most maxWait) before it is taken
// again; a change of its file ends the wait.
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
