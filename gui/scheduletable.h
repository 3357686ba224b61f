#pragma once

#include "net/bandwidthschedule.h"

#include <QTableWidget>

#include <optional>

// The timetable of limits as a table the member edits, one row per entry (its
// days, start, the shown end, both limits, 暂停); the rows write the
// timetable's text back as it was read.
class ScheduleTable : public QTableWidget
{
    Q_OBJECT

public:
    enum Column { DaysColumn, FromColumn, ToColumn, UploadColumn, DownloadColumn, PauseColumn, ColumnCount };

    explicit ScheduleTable(QWidget *parent = nullptr);

    void setSchedule(const BandwidthSchedule &schedule);
    // The rows as the timetable's text, one entry each.
    QString text() const;
    // The rows' timetable, or nothing when an entry is malformed: that
    // entry is then in badEntry.
    std::optional<BandwidthSchedule> schedule(QString *badEntry = nullptr) const;

    // A row for an entry (a new one: every day, 00:00, no limit).
    void addRow(const BandwidthSchedule::Entry &entry = {});
    void removeCurrentRow();

private:
    QString rowText(int row) const;
    // The 结束 column follows every change.
    void updateEnds();
};
