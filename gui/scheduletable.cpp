/*
 * Edits a bandwidth schedule as a table: one row per entry, with widgets for the day, start time,
 * upload and download limits and a pause box, plus a read-only end column. rowText turns a row
 * back into the schedule's text syntax, text() joins the rows with spaces, and schedule() parses
 * them through BandwidthSchedule, checking each row alone first. Any edit in any row calls
 * updateEnds. It parses the whole table and, for each row, asks the schedule what is in force at
 * that entry's start in a reference week, then writes when it ends.
 */
#include "gui/scheduletable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStringList>
#include <QTimeEdit>

#include <algorithm>
#include <array>

namespace {

// Days are numbered 0 to 6, Monday first, matching the name list below and dayOfWeek() - 1.
const int DAYS = 7;
// 1 January 2024 was a Monday: the week the 结束 column is worked out in.
const int REFERENCE_YEAR = 2024;
const int MINUTES_PER_HOUR = 60;
const int VISIBLE_ROWS = 5;
constexpr QLatin1String TIME_FORMAT("HH:mm");

QString dayText(int day)
{
    // The names are only marked for translation here; tr translates them when dayText is called.
    static const std::array<const char *, DAYS> names{
        QT_TRANSLATE_NOOP("ScheduleTable", "周一"), QT_TRANSLATE_NOOP("ScheduleTable", "周二"),
        QT_TRANSLATE_NOOP("ScheduleTable", "周三"), QT_TRANSLATE_NOOP("ScheduleTable", "周四"),
        QT_TRANSLATE_NOOP("ScheduleTable", "周五"), QT_TRANSLATE_NOOP("ScheduleTable", "周六"),
        QT_TRANSLATE_NOOP("ScheduleTable", "周日")};
    if (day == BandwidthSchedule::EVERY_DAY)
        return ScheduleTable::tr("每天");
    // at() checks the index, so any day outside 0..6 other than EVERY_DAY throws.
    return ScheduleTable::tr(names.at(std::size_t(day)));
}

} // namespace

ScheduleTable::ScheduleTable(QWidget *parent)
    : QTableWidget(0, ColumnCount, parent)
{
    setObjectName(QStringLiteral("scheduleTable"));
    setAccessibleName(tr("计划限速"));
    setHorizontalHeaderLabels({tr("日期"), tr("开始"), tr("结束"), tr("上传"), tr("下载"), tr("暂停")});
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Room for the header plus five rows, with the header's height used as the height of one row.
    setMinimumHeight(horizontalHeader()->sizeHint().height() * (VISIBLE_ROWS + 1));
}

void ScheduleTable::setSchedule(const BandwidthSchedule &schedule)
{
    // Every existing row is dropped, so the table shows exactly the given schedule.
    setRowCount(0);
    for (const BandwidthSchedule::Entry &entry : schedule.entries())
        addRow(entry);
    updateEnds();
}

void ScheduleTable::addRow(const BandwidthSchedule::Entry &entry)
{
    const int row = rowCount();
    insertRow(row);

    auto *days = new QComboBox;
    days->setObjectName(QStringLiteral("scheduleDaysBox"));
    days->setAccessibleName(tr("日期"));
    days->addItem(dayText(BandwidthSchedule::EVERY_DAY), BandwidthSchedule::EVERY_DAY);
    for (int day = 0; day < DAYS; ++day)
        days->addItem(dayText(day), day);
    days->setCurrentIndex(days->findData(entry.day));

    // entry.minute counts from midnight: 570 gives 09:30.
    auto *from = new QTimeEdit(QTime(entry.minute / MINUTES_PER_HOUR, entry.minute % MINUTES_PER_HOUR));
    from->setObjectName(QStringLiteral("scheduleFromEdit"));
    from->setAccessibleName(tr("开始"));
    from->setDisplayFormat(TIME_FORMAT);

    auto *to = new QTableWidgetItem;
    // Enabled but neither selectable nor editable; only updateEnds writes its text.
    to->setFlags(Qt::ItemIsEnabled);

    const bool off = entry.rate.kind == BandwidthSchedule::Rate::Kind::Off;
    const bool limited = entry.rate.kind == BandwidthSchedule::Rate::Kind::Limited;
    // Only a Limited rate fills the limits; otherwise they stay blank and the placeholder shows.
    auto *upload = new QLineEdit(limited ? BandwidthSchedule::bytesText(entry.rate.up) : QString());
    upload->setObjectName(QStringLiteral("scheduleUploadEdit"));
    upload->setAccessibleName(tr("上传限速"));
    auto *download = new QLineEdit(limited ? BandwidthSchedule::bytesText(entry.rate.down) : QString());
    download->setObjectName(QStringLiteral("scheduleDownloadEdit"));
    download->setAccessibleName(tr("下载限速"));
    for (QLineEdit *edit : {upload, download}) {
        edit->setPlaceholderText(tr("不限速"));
        // A paused row's limits are disabled, and the pause box's toggle handler below keeps them
        // in step.
        edit->setEnabled(!off);
    }
    auto *pause = new QCheckBox;
    pause->setObjectName(QStringLiteral("schedulePauseBox"));
    pause->setAccessibleName(tr("暂停"));
    pause->setChecked(off);

    setCellWidget(row, DaysColumn, days);
    setCellWidget(row, FromColumn, from);
    setItem(row, ToColumn, to);
    setCellWidget(row, UploadColumn, upload);
    setCellWidget(row, DownloadColumn, download);
    setCellWidget(row, PauseColumn, pause);

    // Any change recomputes every row's end, since one entry can move when another one ends.
    connect(days, &QComboBox::currentIndexChanged, this, &ScheduleTable::updateEnds);
    connect(from, &QTimeEdit::timeChanged, this, &ScheduleTable::updateEnds);
    connect(upload, &QLineEdit::textChanged, this, &ScheduleTable::updateEnds);
    connect(download, &QLineEdit::textChanged, this, &ScheduleTable::updateEnds);
    connect(pause, &QCheckBox::toggled, this, [this, upload, download](bool paused) {
        upload->setEnabled(!paused);
        download->setEnabled(!paused);
        updateEnds();
    });
    updateEnds();
}

void ScheduleTable::removeCurrentRow()
{
    // With no current row currentRow() is -1 and nothing is removed.
    if (currentRow() < 0)
        return;
    removeRow(currentRow());
    updateEnds();
}

QString ScheduleTable::rowText(int row) const
{
    // The casts rely on each row's cells having been built by addRow.
    const int day = static_cast<QComboBox *>(cellWidget(row, DaysColumn))->currentData().toInt();
    const QTime from = static_cast<QTimeEdit *>(cellWidget(row, FromColumn))->time();
    QString text;
    if (day != BandwidthSchedule::EVERY_DAY)
        text = BandwidthSchedule::dayName(day) + QLatin1Char('-');
    // E.g. an every-day row at 08:00 gives "08:00,off" when paused, "08:00,unlimited" with both
    // limits blank, "08:00,2M" when both read 2M, and "08:00,2M:0" with only the upload set.
    text += from.toString(TIME_FORMAT) + QLatin1Char(',');
    if (static_cast<QCheckBox *>(cellWidget(row, PauseColumn))->isChecked())
        return text + QStringLiteral("off");
    const QString up = static_cast<QLineEdit *>(cellWidget(row, UploadColumn))->text().trimmed();
    const QString down = static_cast<QLineEdit *>(cellWidget(row, DownloadColumn))->text().trimmed();
    if (up.isEmpty() && down.isEmpty())
        return text + QStringLiteral("unlimited");
    // An empty side has no limit, as 0 says on the command line.
    const QString upText = up.isEmpty() ? QStringLiteral("0") : up;
    const QString downText = down.isEmpty() ? QStringLiteral("0") : down;
    // Equal sides collapse to a single value.
    return text + (upText == downText ? upText : upText + QLatin1Char(':') + downText);
}

QString ScheduleTable::text() const
{
    QStringList entries;
    for (int row = 0; row < rowCount(); ++row)
        entries.append(rowText(row));
    return entries.join(QLatin1Char(' '));
}

std::optional<BandwidthSchedule> ScheduleTable::schedule(QString *badEntry) const
{
    // Entry by entry, so that a blank typed into a limit names its own entry.
    for (int row = 0; row < rowCount(); ++row) {
        const QString entry = rowText(row);
        // A row that fails alone is reported as itself rather than as the whole text.
        if (!BandwidthSchedule::parseEntry(entry)) {
            if (badEntry)
                *badEntry = entry;
            return std::nullopt;
        }
    }
    // Rows that each parse can still fail together, in which case parse sets badEntry itself.
    return BandwidthSchedule::parse(text(), badEntry);
}

void ScheduleTable::updateEnds()
{
    // When the whole table fails to parse, every end cell is left blank.
    const std::optional<BandwidthSchedule> parsed = schedule();
    for (int row = 0; row < rowCount(); ++row) {
        QTableWidgetItem *to = item(row, ToColumn);
        // Rows without an end item are skipped.
        if (!to)
            continue;
        QString end;
        const std::optional<BandwidthSchedule::Entry> entry = BandwidthSchedule::parseEntry(rowText(row));
        if (parsed && entry) {
            // The entry's own moment in a reference week: an every-day entry on
            // the first day that has no entries of its own.
            int day = entry->day;
            // The loop stops at the first day with no entry of its own: with entries on days 0 and
            // 1 only, an every-day entry is placed on day 2. When all seven days have entries, day
            // stays EVERY_DAY.
            for (int candidate = 0; day == BandwidthSchedule::EVERY_DAY && candidate < DAYS; ++candidate) {
                const QList<BandwidthSchedule::Entry> &all = parsed->entries();
                if (std::none_of(all.begin(), all.end(),
                                 [candidate](const BandwidthSchedule::Entry &e) { return e.day == candidate; }))
                    day = candidate;
            }
            // 2024-01-01 plus the day index lands on that weekday; an every-day entry still
            // unplaced uses day 0.
            const QDateTime start(QDate(REFERENCE_YEAR, 1, 1).addDays(day == BandwidthSchedule::EVERY_DAY ? 0 : day),
                                  QTime(entry->minute / MINUTES_PER_HOUR, entry->minute % MINUTES_PER_HOUR));
            const std::optional<BandwidthSchedule::InForce> inForce = parsed->at(start);
            // A dash whenever the entry never takes effect: it was never placed, nothing is in
            // force at its start, or another entry's rate holds at that moment.
            if (day == BandwidthSchedule::EVERY_DAY || !inForce || inForce->rate != entry->rate) {
                end = QStringLiteral("—"); // never in force: other entries hold every day
            } else if (!inForce->until.isValid()) {
                // An invalid until means the rate holds from then on without end.
                end = tr("一直");
            } else {
                // From Monday 22:00, an until of Monday 23:00 shows "23:00", Tuesday 06:00 shows
                // the next-day form, and Thursday 08:00 shows Thursday's name with the time.
                const qint64 days = start.date().daysTo(inForce->until.date());
                const QString time = inForce->until.time().toString(TIME_FORMAT);
                if (days == 0)
                    end = time;
                else if (days == 1)
                    end = tr("次日 %1").arg(time);
                else
                    end = dayText(int((inForce->until.date().dayOfWeek() - 1))) + QLatin1Char(' ') + time;
            }
        }
        to->setText(end);
    }
}
