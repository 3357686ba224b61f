#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// Which notices reach the desktop as notifications, and when (docs/desktop.md);
// it shows nothing itself. The clock is handed in, so that the times can be tested.
class NotificationPolicy
{
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;

    static constexpr qint64 REPEAT_MS = 60 * 60 * 1000;
    static constexpr qint64 SUMMARY_MS = 5 * 60 * 1000;
    static constexpr qint64 OUTAGE_MS = 3 * 60 * 1000;

    // Without a clock, the time since the policy was made.
    explicit NotificationPolicy(Clock clock = {});

    void setEnabled(bool enabled) { on = enabled; }
    bool isEnabled() const { return on; }
    // The member's choice, kept per user between starts (on at first).
    static bool rememberedEnabled();
    static void rememberEnabled(bool enabled);

    // A notice to tell now: whether it may go out. One that goes out is
    // remembered for the hour.
    bool admit(const QString &text);

    // Pictures a watch has uploaded since the last summary.
    void addUploaded(int count);
    // The watch's work has settled: the summary, when one may go out now
    // (empty otherwise; a held summary comes out of due() later). Summaries
    // are not held back as repeats: each counts new pictures.
    QString settled();

    // A service has stopped answering (text says which); a second call
    // while it is down changes nothing.
    void serviceDown(const QString &text);
    // It answers again: an outage not yet announced never will be.
    void serviceUp();

    struct Due
    {
        enum class Kind { Summary, Outage };
        Kind kind;
        QString text;
    };
    // What has come due by now: a held summary whose five minutes are over,
    // an outage that has lasted three minutes. Each is given once.
    QList<Due> due();

    static QString summaryText(int count);

private:
    QString takeSummary();

    Clock now;
    bool on = true;
    QHash<QString, qint64> toldAt;
    int uploaded = 0;
    bool summaryHeld = false;
    qint64 lastSummaryAt = -SUMMARY_MS;
    bool summaryEver = false;
    QString outageText;
    qint64 outageSince = 0;
    bool outageTold = false;
};
