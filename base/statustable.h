#pragma once

#include "base/itemoutcome.h"

#include <QStringView>

#include <optional>

// What the member's stop makes of a picture, a row or a request: its status
// and its reason alike. Statuses are marked for translation in the context
// "Result" and shown through shownStatus() (base/resulttext.h); the u""
// before the marker keeps them UTF-16 text that lupdate still finds.
inline constexpr QStringView STOPPED_TEXT = u"" QT_TRANSLATE_NOOP("Result", "已停止");

// One status of a job's items: the text the database holds, the command line
// prints and the member sees translated, and where it leaves the item.
template<typename Status>
struct StatusEntry
{
    Status status;
    QStringView text;
    ItemOutcome outcome;
};

// The entry of status in a table that lists every status once.
template<typename Status, std::size_t N>
const StatusEntry<Status> &entryOf(const StatusEntry<Status> (&table)[N], Status status)
{
    for (const StatusEntry<Status> &entry : table) {
        if (entry.status == status)
            return entry;
    }
    Q_UNREACHABLE();
}

// The status whose text is text, if any.
template<typename Status, std::size_t N>
std::optional<Status> statusOfText(const StatusEntry<Status> (&table)[N], QStringView text)
{
    for (const StatusEntry<Status> &entry : table) {
        if (entry.text == text)
            return entry.status;
    }
    return std::nullopt;
}
