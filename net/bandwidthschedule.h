#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A weekly timetable of bandwidth limits, blank-separated "[Day-]HH:MM,RATE"
// entries as docs/settings.md describes them. It holds no clock: whoever asks
// names the moment.
class BandwidthSchedule
{
public:
    struct Rate
    {
        enum class Kind { Limited, Unlimited, Off };
        Kind kind = Kind::Unlimited;
        qint64 up = 0;   // bytes a second, 0: none (Limited only)
        qint64 down = 0;
        bool operator==(const Rate &other) const;
        bool operator!=(const Rate &other) const { return !(*this == other); }
    };

    static constexpr int EVERY_DAY = -1;

    struct Entry
    {
        int day = EVERY_DAY; // 0 Monday … 6 Sunday, or EVERY_DAY
        int minute = 0;      // of the day
        Rate rate;
    };

    // What holds at a moment, and until when (the next entry whose rate differs).
    struct InForce
    {
        Rate rate;
        QDateTime until;
    };

    BandwidthSchedule() = default;

    // The timetable the text writes, or nothing when an entry is malformed:
    // that entry is then in badEntry.
    static std::optional<BandwidthSchedule> parse(const QString &text, QString *badEntry = nullptr);
    static std::optional<Entry> parseEntry(const QString &text);
    static std::optional<Rate> parseRate(const QString &text);

    // The entries written back, as parse() reads them.
    QString text() const;
    static QString entryText(const Entry &entry);
    static QString rateText(const Rate &rate);
    // "512K", "2M", "800": the shortest way --limit-rate reads the figure.
    static QString bytesText(qint64 bytesPerSecond);
    // "Mon" … "Sun".
    static QString dayName(int day);

    bool isEmpty() const { return list.isEmpty(); }
    const QList<Entry> &entries() const { return list; }

    // The entry in force at a local moment (nothing without entries).
    std::optional<InForce> at(const QDateTime &moment) const;

    // How a malformed entry reads in a message; the form the entries take.
    static QString formHint();

private:
    struct Slot
    {
        int minute; // of the week, from Monday 00:00
        Rate rate;
    };
    // The entries laid out over one week, in order.
    QList<Slot> week() const;

    QList<Entry> list;
};
