#pragma once

#include "net/bandwidthschedule.h"
#include "net/requestgate.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class MeteredNetwork;
class NetworkSetup;
class Session;

// The one answer to "may the runs send now, and how fast?", which the runs,
// the status line and the tray observe and the storage clients wait at as a
// gate. See docs/architecture.md, "Whether and how fast the runs send".
class SendPolicy : public RequestGate
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // Why nothing new is sent, the first that applies.
    enum class Hold {
        None,
        Member,   // the member paused (the tray)
        Login,    // the login lapsed: runs wait for a new one
        Metered,  // the connection is metered and the member wants no transfers on it
        Schedule, // the timetable's entry is off
    };
    // The tray's choices of a pause.
    enum class PauseLength { HalfHour, Hour, UntilTomorrow, UntilResumed };

    // The wall clock is read at least this often: timers stop while the machine sleeps.
    static constexpr int TICK_MS = 15 * 1000;

    // session and network may be null (no lapse to wait for, no limiters to set).
    SendPolicy(Session *session, NetworkSetup *network, QObject *parent = nullptr);
    ~SendPolicy() override;

    // Without one, the system's local time.
    void setClock(Clock clock);
    QDateTime now() const;

    void setSchedule(const BandwidthSchedule &schedule);
    const BandwidthSchedule &schedule() const { return timetable; }
    // The settings dialog's timetable and metered choice: used from now on and remembered.
    void useAndRemember(const BandwidthSchedule &schedule, bool pauseOnMetered);

    // Where the metered state comes from; none: never metered.
    void setMeteredNetwork(MeteredNetwork *metered);
    void setPauseOnMetered(bool pause);
    bool pausesOnMetered() const { return pauseOnMetered; }
    // The limits chosen for all hours win over the timetable's rates (a
    // command line's --limit-rate); its off hours still hold.
    void setChosenLimitsWin(bool win);

    // The member's pause: until a moment, or (an invalid one) until resume().
    void pause(PauseLength length);
    void pauseUntil(const QDateTime &until);
    void resume();
    bool isPausedByMember() const { return memberPaused; }
    QDateTime memberPauseEnd() const { return memberUntil; }
    // From now on the member's pause is kept per user (state.ini), so that
    // it survives a restart until its time has passed; the kept one is taken up.
    void rememberMemberPause();

    Hold hold() const { return current; }
    bool maySend() const { return current == Hold::None; }
    // When the hold is known to end (a timed pause, the timetable); invalid otherwise.
    QDateTime holdEnd() const { return currentEnd; }
    // The limits come from the timetable's entry in force.
    bool limitsScheduled() const { return scheduled; }
    // The hold in the member's words ("已暂停：按流量计费的网络"); empty without one.
    QString holdText() const;
    static QString meteredText();
    Session *loginSession() const;

    // Looks at the clock and every input again; called at each boundary and tick.
    void reconsider();
    // When it looks again by itself, in ms from now; -1 when nothing it
    // knows of changes by the clock.
    int nextLookMs() const { return tick.isActive() ? tick.remainingTime() : -1; }

    bool isOpen() const override { return maySend(); }
    quint64 pass() const override { return 0; }
    bool turnsBack(QNetworkReply *, quint64) override { return false; }

Q_SIGNALS:
    // The hold, its end, or the limits in force changed.
    void changed();

private:
    void applyLimits(const std::optional<BandwidthSchedule::InForce> &inForce);
    void storeMemberPause() const;
    // "14:30", "明天 00:00", "5月3日 08:00", as seen from now.
    QString momentText(const QDateTime &moment) const;

    QPointer<Session> session;
    QPointer<NetworkSetup> network;
    QPointer<MeteredNetwork> metered;
    Clock clock;
    BandwidthSchedule timetable;
    bool pauseOnMetered = true;
    bool chosenLimitsWin = false;
    bool memberPaused = false;
    QDateTime memberUntil;
    bool remembering = false;
    Hold current = Hold::None;
    QDateTime currentEnd;
    bool scheduled = false;
    QTimer tick;
};
