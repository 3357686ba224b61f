/*
 * Decides whether transfers are held, and at what rate they run. Four sources decide it, in order:
 * a pause the member set, a lapsed login, a metered network when pausing on one is chosen, and an
 * Off period in the bandwidth timetable. Each change of input, and a single-shot precise timer,
 * leads to reconsider(). It works out the hold, sets the network's rate limiters, arms the timer
 * for the next boundary, and emits changed only when the hold, its end or the scheduled flag
 * moved. The member's pause is kept in UserState once rememberMemberPause has run.
 */
#include "batch/sendpolicy.h"

#include "api/session.h"
#include "base/userstate.h"
#include "net/meterednetwork.h"
#include "net/networksetup.h"
#include "net/ratelimiter.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

constexpr QLatin1String PAUSED_UNTIL_KEY("Network/pausedUntil");
// Kept for a pause that lasts until the member resumes.
constexpr QLatin1String UNTIL_RESUMED("manual");
const qint64 HALF_HOUR_SECONDS = 30 * 60;
const qint64 HOUR_SECONDS = 60 * 60;
// A boundary is looked at a little after it, never just before.
const qint64 BOUNDARY_MARGIN_MS = 50;

const char *const CONTEXT = "SendPolicy";

} // namespace

SendPolicy::SendPolicy(Session *loginSession, NetworkSetup *networkSetup, QObject *parent)
    : RequestGate(parent)
    , session(loginSession)
    , network(networkSetup)
{
    // Single shot: reconsider arms it again each time, with the delay to the next boundary.
    tick.setSingleShot(true);
    // A boundary is kept to the second, not to a coarse timer's 5 %.
    tick.setTimerType(Qt::PreciseTimer);
    connect(&tick, &QTimer::timeout, this, &SendPolicy::reconsider);
    if (loginSession)
        connect(loginSession, &Session::stateChanged, this, &SendPolicy::reconsider);
    if (networkSetup)
        connect(networkSetup, &NetworkSetup::limitsChosen, this, &SendPolicy::reconsider);
    // Run once here, so the first hold and limits stand before any signal arrives.
    reconsider();
}

SendPolicy::~SendPolicy() = default;

Session *SendPolicy::loginSession() const
{
    return session;
}

void SendPolicy::setClock(Clock testClock)
{
    clock = std::move(testClock);
    reconsider();
}

QDateTime SendPolicy::now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

void SendPolicy::setSchedule(const BandwidthSchedule &schedule)
{
    timetable = schedule;
    reconsider();
}

// Unlike setSchedule and setPauseOnMetered, this also hands both choices to NetworkSetup's
// remember calls before using them.
void SendPolicy::useAndRemember(const BandwidthSchedule &schedule, bool pause)
{
    NetworkSetup::rememberSchedule(schedule);
    NetworkSetup::rememberPauseOnMetered(pause);
    timetable = schedule;
    pauseOnMetered = pause;
    reconsider();
}

void SendPolicy::setMeteredNetwork(MeteredNetwork *meteredNetwork)
{
    // Cuts every connection from the old network to this object, so its meteredChanged no longer
    // reaches reconsider.
    if (metered)
        metered->disconnect(this);
    metered = meteredNetwork;
    if (meteredNetwork)
        connect(meteredNetwork, &MeteredNetwork::meteredChanged, this, &SendPolicy::reconsider);
    reconsider();
}

void SendPolicy::setPauseOnMetered(bool pause)
{
    pauseOnMetered = pause;
    reconsider();
}

void SendPolicy::setChosenLimitsWin(bool win)
{
    chosenLimitsWin = win;
    reconsider();
}

void SendPolicy::pause(PauseLength length)
{
    const QDateTime from = now();
    switch (length) {
    case PauseLength::HalfHour:
        pauseUntil(from.addSecs(HALF_HOUR_SECONDS));
        break;
    case PauseLength::Hour:
        pauseUntil(from.addSecs(HOUR_SECONDS));
        break;
    // The next day's date at 00:00, so a pause taken at 23:50 ends ten minutes later.
    case PauseLength::UntilTomorrow: {
        QDateTime midnight = from;
        midnight.setDate(from.date().addDays(1));
        midnight.setTime(QTime(0, 0));
        pauseUntil(midnight);
        break;
    }
    case PauseLength::UntilResumed:
        // An invalid QDateTime means no end, so reconsider never lifts this pause by the clock.
        pauseUntil({});
        break;
    }
}

void SendPolicy::pauseUntil(const QDateTime &until)
{
    memberPaused = true;
    memberUntil = until;
    storeMemberPause();
    reconsider();
}

void SendPolicy::resume()
{
    memberPaused = false;
    memberUntil = {};
    storeMemberPause();
    reconsider();
}

// Pauses are stored only after this call. An empty kept value leaves the pause as it is; a value
// that is neither the resume mark nor a valid ISO time clears it.
void SendPolicy::rememberMemberPause()
{
    remembering = true;
    const QString kept = UserState::value(PAUSED_UNTIL_KEY).toString();
    if (kept == UNTIL_RESUMED) {
        memberPaused = true;
        memberUntil = {};
    } else if (!kept.isEmpty()) {
        const QDateTime until = QDateTime::fromString(kept, Qt::ISODate);
        memberPaused = until.isValid();
        memberUntil = until.isValid() ? until.toLocalTime() : QDateTime();
    }
    // One whose time has passed meanwhile is forgotten here.
    reconsider();
}

void SendPolicy::storeMemberPause() const
{
    if (!remembering)
        return;
    QString kept;
    if (memberPaused)
        kept = memberUntil.isValid() ? memberUntil.toUTC().toString(Qt::ISODate) : QString(UNTIL_RESUMED);
    UserState::setValue(PAUSED_UNTIL_KEY, kept);
}

void SendPolicy::reconsider()
{
    const QDateTime moment = now();
    // A timed pause whose end has passed is lifted first, so the choice below no longer sees it.
    if (memberPaused && memberUntil.isValid() && moment >= memberUntil) {
        memberPaused = false;
        memberUntil = {};
        storeMemberPause();
    }
    const std::optional<BandwidthSchedule::InForce> inForce = timetable.at(moment);

    Hold hold = Hold::None;
    QDateTime end;
    // Taken in order: the member's pause hides a lapsed login, which hides a metered network,
    // which hides a timetable Off period. Only the Member and Schedule holds carry an end.
    if (memberPaused) {
        hold = Hold::Member;
        end = memberUntil;
    } else if (session && session->isLapsed()) {
        hold = Hold::Login;
    } else if (pauseOnMetered && metered && metered->isMetered()) {
        hold = Hold::Metered;
    } else if (inForce && inForce->rate.kind == BandwidthSchedule::Rate::Kind::Off) {
        hold = Hold::Schedule;
        end = inForce->until;
    }
    // applyLimits may flip scheduled, and that change alone must still emit changed, so the limit
    // text follows it.
    const bool wasScheduled = scheduled;
    applyLimits(inForce);

    // The next moment the answer may change by the clock, looked at no later than a tick from now.
    QDateTime next = memberPaused ? memberUntil : QDateTime();
    if (inForce && inForce->until.isValid() && (!next.isValid() || inForce->until < next))
        next = inForce->until;
    // With neither a pause nor a timetable period, nothing changes by the clock, so the timer
    // stops.
    if (memberPaused || inForce) {
        // Fires just after the nearer of the pause's end and the period's end, and never more than
        // TICK_MS away. A boundary 300 ms off arms 350 ms. An end passed by more than the margin
        // arms 0.
        const qint64 toNext = next.isValid() ? moment.msecsTo(next) + BOUNDARY_MARGIN_MS : qint64(TICK_MS);
        tick.start(int(std::clamp<qint64>(toNext, 0, TICK_MS)));
    } else {
        tick.stop();
    }

    // Taken before current is overwritten: true only when a hold was in place and none is now.
    const bool opened = current != Hold::None && hold == Hold::None;
    if (hold == current && end == currentEnd && wasScheduled == scheduled)
        return;
    current = hold;
    currentEnd = end;
    Q_EMIT changed();
    if (opened)
        Q_EMIT this->opened();
}

void SendPolicy::applyLimits(const std::optional<BandwidthSchedule::InForce> &inForce)
{
    if (!network)
        return;
    // Off hours keep the rate, and its words, the transfers under way had.
    if (inForce && !chosenLimitsWin && inForce->rate.kind == BandwidthSchedule::Rate::Kind::Off)
        return;
    // Starts from NetworkSetup's chosen limits. A Limited period, when the chosen limits do not
    // win, replaces both; Unlimited sets both to 0. scheduled is true only for a Limited period
    // with a nonzero rate.
    scheduled = false;
    qint64 up = network->chosenUploadLimit();
    qint64 down = network->chosenDownloadLimit();
    if (inForce && !chosenLimitsWin) {
        switch (inForce->rate.kind) {
        case BandwidthSchedule::Rate::Kind::Limited:
            up = inForce->rate.up;
            down = inForce->rate.down;
            scheduled = up > 0 || down > 0;
            break;
        case BandwidthSchedule::Rate::Kind::Unlimited:
            up = 0;
            down = 0;
            break;
        case BandwidthSchedule::Rate::Kind::Off:
            break;
        }
    }
    // A new rate starts the share anew: only a change sets it.
    if (network->uploadLimiter()->rate() != up)
        network->uploadLimiter()->setRate(up);
    if (network->downloadLimiter()->rate() != down)
        network->downloadLimiter()->setRate(down);
}

QString SendPolicy::meteredText()
{
    return QCoreApplication::translate(CONTEXT, QT_TRANSLATE_NOOP("SendPolicy", "已暂停：按流量计费的网络"));
}

QString SendPolicy::holdText() const
{
    switch (current) {
    case Hold::None:
        return {};
    case Hold::Member:
        // An invalid end means the pause lasts until resumed, so no time is shown.
        if (currentEnd.isValid())
            return QCoreApplication::translate(CONTEXT, QT_TRANSLATE_NOOP("SendPolicy", "已暂停，至 %1"))
                .arg(momentText(currentEnd));
        return QCoreApplication::translate(CONTEXT, QT_TRANSLATE_NOOP("SendPolicy", "已暂停"));
    case Hold::Login:
        return Session::lapsedText();
    case Hold::Metered:
        return meteredText();
    case Hold::Schedule:
        if (currentEnd.isValid())
            return QCoreApplication::translate(CONTEXT, QT_TRANSLATE_NOOP("SendPolicy", "已暂停：按计划，至 %1"))
                .arg(momentText(currentEnd));
        return QCoreApplication::translate(CONTEXT, QT_TRANSLATE_NOOP("SendPolicy", "已暂停：按计划"));
    }
    return {};
}

// A moment today shows as HH:mm and tomorrow's gets the tomorrow form; any other moment shows its
// month and day. For example, a pause until tomorrow taken at 23:50 shows the tomorrow form with
// 00:00.
QString SendPolicy::momentText(const QDateTime &moment) const
{
    const QDateTime local = moment.toLocalTime();
    const QDate today = now().toLocalTime().date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today)
        return time;
    if (local.date() == today.addDays(1))
        return QCoreApplication::translate(CONTEXT, QT_TRANSLATE_NOOP("SendPolicy", "明天 %1")).arg(time);
    return QCoreApplication::translate(CONTEXT, QT_TRANSLATE_NOOP("SendPolicy", "%1月%2日 %3"))
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(time);
}
