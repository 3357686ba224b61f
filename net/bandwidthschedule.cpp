/*
 * Reads a schedule of whitespace-separated words such as Mon-08:00,512K into entries, and writes
 * them back in the same form. week lays the entries out over one week, counted in minutes from
 * Monday 00:00. A day with entries of its own drops the every-day ones. at finds the rate in force
 * at a moment and when the next different rate starts.
 */
#include "net/bandwidthschedule.h"

#include "net/ratelimiter.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

namespace {

const int DAYS = 7;
const int MINUTES_PER_HOUR = 60;
const int HOURS_PER_DAY = 24;
const int MINUTES_PER_DAY = MINUTES_PER_HOUR * HOURS_PER_DAY;
const qint64 KIB = 1024;
const qint64 MIB = KIB * KIB;
// Index is the day an Entry keeps, 0 for Mon to 6 for Sun, which is QDate::dayOfWeek minus one.
constexpr std::array<QLatin1String, DAYS> DAY_NAMES{QLatin1String("Mon"), QLatin1String("Tue"), QLatin1String("Wed"),
                                                 QLatin1String("Thu"), QLatin1String("Fri"), QLatin1String("Sat"),
                                                 QLatin1String("Sun")};
constexpr QLatin1String OFF("off");
constexpr QLatin1String UNLIMITED("unlimited");

} // namespace

bool BandwidthSchedule::Rate::operator==(const Rate &other) const
{
    if (kind != other.kind)
        return false;
    // Off and Unlimited rates carry no figures, so up and down are compared only for Limited ones.
    return kind != Kind::Limited || (up == other.up && down == other.down);
}

// Stops at the first word that is not an entry and names it in badEntry when given; blank text
// gives a schedule with no entries.
std::optional<BandwidthSchedule> BandwidthSchedule::parse(const QString &text, QString *badEntry)
{
    BandwidthSchedule schedule;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const std::optional<Entry> entry = parseEntry(word);
        if (!entry) {
            if (badEntry)
                *badEntry = word;
            return std::nullopt;
        }
        schedule.list.append(*entry);
    }
    return schedule;
}

std::optional<BandwidthSchedule::Entry> BandwidthSchedule::parseEntry(const QString &text)
{
    // The pattern bounds the number of digits, not their values; the rate is everything after the
    // comma.
    static const QRegularExpression form(QStringLiteral("^(?:([A-Za-z]{3})-)?(\\d{1,2}):(\\d{2}),(.+)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    Entry entry;
    const QString day = match.captured(1);
    if (!day.isEmpty()) {
        const auto found = std::find_if(DAY_NAMES.begin(), DAY_NAMES.end(),
                                        [&day](QLatin1String name) { return day.compare(name, Qt::CaseInsensitive) == 0; });
        if (found == DAY_NAMES.end())
            return std::nullopt;
        entry.day = int(found - DAY_NAMES.begin());
    }
    const int hour = match.captured(2).toInt();
    const int minute = match.captured(3).toInt();
    // Values the pattern lets through, such as 24:00 or 9:75, are refused here.
    if (hour >= HOURS_PER_DAY || minute >= MINUTES_PER_HOUR)
        return std::nullopt;
    // Tue-08:30 gives day 1 and minute 8 * 60 + 30 = 510.
    entry.minute = hour * MINUTES_PER_HOUR + minute;
    const std::optional<Rate> rate = parseRate(match.captured(4));
    if (!rate)
        return std::nullopt;
    entry.rate = *rate;
    return entry;
}

std::optional<BandwidthSchedule::Rate> BandwidthSchedule::parseRate(const QString &text)
{
    Rate rate;
    if (text.compare(OFF, Qt::CaseInsensitive) == 0) {
        rate.kind = Rate::Kind::Off;
        return rate;
    }
    if (text.compare(UNLIMITED, Qt::CaseInsensitive) == 0)
        return rate;
    // One figure limits both ways, "UP:DOWN" each its own, as --limit-rate.
    const QStringList figures = text.split(QLatin1Char(':'));
    // A second colon is refused; without a colon, first and last are the same figure.
    if (figures.size() > 2)
        return std::nullopt;
    const std::optional<qint64> up = RateLimiter::parseRate(figures.first());
    const std::optional<qint64> down = RateLimiter::parseRate(figures.last());
    if (!up || !down)
        return std::nullopt;
    rate.kind = Rate::Kind::Limited;
    rate.up = *up;
    rate.down = *down;
    return rate;
}

QString BandwidthSchedule::text() const
{
    QStringList words;
    for (const Entry &entry : list)
        words.append(entryText(entry));
    return words.join(QLatin1Char(' '));
}

QString BandwidthSchedule::entryText(const Entry &entry)
{
    QString text;
    if (entry.day != EVERY_DAY)
        text = dayName(entry.day) + QLatin1Char('-');
    // Minute 510 is written as 08:30, with both fields padded to two digits.
    text += QStringLiteral("%1:%2,")
                .arg(entry.minute / MINUTES_PER_HOUR, 2, 10, QLatin1Char('0'))
                .arg(entry.minute % MINUTES_PER_HOUR, 2, 10, QLatin1Char('0'));
    return text + rateText(entry.rate);
}

QString BandwidthSchedule::rateText(const Rate &rate)
{
    switch (rate.kind) {
    case Rate::Kind::Off:
        return OFF;
    case Rate::Kind::Unlimited:
        return UNLIMITED;
    case Rate::Kind::Limited:
        break;
    }
    // Equal figures are written once, so 512K:512K comes back as 512K.
    if (rate.up == rate.down)
        return bytesText(rate.up);
    return bytesText(rate.up) + QLatin1Char(':') + bytesText(rate.down);
}

QString BandwidthSchedule::bytesText(qint64 bytesPerSecond)
{
    // 1048576 gives 1M and 2048 gives 2K; 1536, zero and negative figures stay plain numbers.
    if (bytesPerSecond > 0 && bytesPerSecond % MIB == 0)
        return QString::number(bytesPerSecond / MIB) + QLatin1Char('M');
    if (bytesPerSecond > 0 && bytesPerSecond % KIB == 0)
        return QString::number(bytesPerSecond / KIB) + QLatin1Char('K');
    return QString::number(bytesPerSecond);
}

QString BandwidthSchedule::dayName(int day)
{
    // Anything outside 0 to 6, EVERY_DAY among them, gives an empty name.
    return day >= 0 && day < DAYS ? QString(DAY_NAMES.at(std::size_t(day))) : QString();
}

QString BandwidthSchedule::formHint()
{
    // Looked up under the context BandwidthSchedule; with no translation installed, the text comes
    // back as written.
    return QCoreApplication::translate("BandwidthSchedule", "应为 [星期-]时:分,速率，如 Mon-08:00,512K、12:00,off、19:00,unlimited");
}

QList<BandwidthSchedule::Slot> BandwidthSchedule::week() const
{
    QList<Slot> laidOut;
    for (int day = 0; day < DAYS; ++day) {
        // With 12:00,off Sat-10:00,1M, Saturday gets only its 10:00 entry and the other days get
        // 12:00.
        const bool ownEntries
            = std::any_of(list.begin(), list.end(), [day](const Entry &entry) { return entry.day == day; });
        for (const Entry &entry : list) {
            if (entry.day == day || (!ownEntries && entry.day == EVERY_DAY))
                laidOut.append({day * MINUTES_PER_DAY + entry.minute, entry.rate});
        }
    }
    // Of two entries at one minute the later one written wins: the sort keeps their order.
    std::stable_sort(laidOut.begin(), laidOut.end(), [](const Slot &a, const Slot &b) { return a.minute < b.minute; });
    return laidOut;
}

std::optional<BandwidthSchedule::InForce> BandwidthSchedule::at(const QDateTime &moment) const
{
    // With no entries there is no rate to report.
    const QList<Slot> laidOut = week();
    if (laidOut.isEmpty())
        return std::nullopt;
    const QTime time = moment.time();
    // Wednesday 14:05 gives 2 * 1440 + 14 * 60 + 5 = 3725.
    const int now = (moment.date().dayOfWeek() - 1) * MINUTES_PER_DAY + time.hour() * MINUTES_PER_HOUR + time.minute();
    // The last entry at or before now; before the week's first one, the week's last.
    qsizetype current = laidOut.size() - 1;
    for (qsizetype i = 0; i < laidOut.size(); ++i) {
        // The slots are sorted, so the last match is the latest one at or before now.
        if (laidOut.at(i).minute <= now)
            current = i;
    }
    // until stays a null QDateTime when no entry in the week changes the rate.
    InForce inForce{laidOut.at(current).rate, {}};
    // The next entry that changes the rate, up to a week ahead.
    for (qsizetype step = 1; step <= laidOut.size(); ++step) {
        // The steps wrap around the week; the last step comes back to current itself, whose rate
        // is the same and is skipped.
        const qsizetype index = (current + step) % laidOut.size();
        if (laidOut.at(index).rate == inForce.rate)
            continue;
        // Counted in days and a time of day, not in seconds: a change of
        // daylight saving time moves the clock, not the entry.
        const int next = laidOut.at(index).minute;
        // At Sat 23:00 (8580) with a change at Mon 08:00 (480), days is 0 - 5 = -5, and 12 after
        // adding a week gives Monday.
        int days = next / MINUTES_PER_DAY - now / MINUTES_PER_DAY;
        if (next <= now)
            days += DAYS;
        const int minuteOfDay = next % MINUTES_PER_DAY;
        // Starting from a copy of moment keeps its time zone for the new date and time.
        inForce.until = moment;
        inForce.until.setDate(moment.date().addDays(days));
        inForce.until.setTime(QTime(minuteOfDay / MINUTES_PER_HOUR, minuteOfDay % MINUTES_PER_HOUR));
        break;
    }
    return inForce;
}
