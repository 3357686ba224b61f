#pragma once

#include "batch/historyquery.h"

#include <QString>

class Terminal;

// zamtu-batch history: the history's pictures oldest first, each its time and
// result line, after rows past their keeping are removed. Needs no login and
// no network.
class HistoryCommand
{
public:
    HistoryCommand(Terminal &terminal, HistoryQuery &history, const HistoryFilter &filter);

    int execute();

    // The start of the day date names (yyyy-MM-dd), or of the moment it
    // names (yyyy-MM-ddTHH:mm[:ss]), local time, in ms since the epoch; 0
    // when it is neither.
    static qint64 parseSince(const QString &date);
    static QString line(const HistoryEntry &entry);

private:
    Terminal &terminal;
    HistoryQuery &history;
    HistoryFilter filter;
};
