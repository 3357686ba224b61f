/*
 * Decides which texts may become desktop notifications, and when, against a millisecond clock that
 * is handed in. admit drops empty texts and drops a repeat of the same text within an hour. Upload
 * counts pile up through addUploaded and come out as one summary from settled, or, if the last
 * summary is under five minutes old, later from due. serviceDown and serviceUp track one outage at
 * a time, which due announces once it has lasted three minutes. Held summaries and outages appear
 * only when the caller polls due.
 */
#include "gui/tray/notificationpolicy.h"

#include "base/userstate.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

NotificationPolicy::NotificationPolicy(Clock clock)
    : now(std::move(clock))
{
    // The shared_ptr keeps the timer alive inside the copied lambda, and elapsed counts from
    // construction.
    if (!now) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        now = [timer] { return timer->elapsed(); };
    }
}

namespace {

constexpr QLatin1String ENABLED_KEY("desktop/notifications");

} // namespace

bool NotificationPolicy::rememberedEnabled()
{
    const QVariant value = UserState::value(ENABLED_KEY);
    // An absent value, as on the first start, counts as enabled.
    return !value.isValid() || value.toBool();
}

void NotificationPolicy::rememberEnabled(bool enabled)
{
    UserState::setValue(ENABLED_KEY, enabled);
}

QString NotificationPolicy::summaryText(int count)
{
    return QCoreApplication::translate("NotificationPolicy", "已上传 %n 张图片", nullptr, count);
}

bool NotificationPolicy::admit(const QString &text)
{
    // A refusal while off records nothing, so the same text can go out as soon as notices are on.
    if (!on || text.isEmpty())
        return false;
    const qint64 at = now();
    const auto told = toldAt.constFind(text);
    // Only sent texts update toldAt. For example, told at 0 and asked again at 3,000,000 ms, it is
    // refused; asked at 3,700,000 ms, it passes.
    if (told != toldAt.cend() && at - *told < REPEAT_MS)
        return false;
    toldAt.insert(text, at);
    return true;
}

void NotificationPolicy::addUploaded(int count)
{
    uploaded += count;
}

QString NotificationPolicy::settled()
{
    if (uploaded <= 0)
        return {};
    // summaryEver lets the first summary out at once; a later one within five minutes is held for
    // due.
    if (summaryEver && now() - lastSummaryAt < SUMMARY_MS) {
        summaryHeld = true;
        return {};
    }
    return takeSummary();
}

QString NotificationPolicy::takeSummary()
{
    const QString text = summaryText(uploaded);
    uploaded = 0;
    summaryHeld = false;
    summaryEver = true;
    lastSummaryAt = now();
    // Counted either way, so that a member who turns notices on again does
    // not get what piled up meanwhile.
    return on ? text : QString();
}

void NotificationPolicy::serviceDown(const QString &text)
{
    if (!outageText.isEmpty())
        return;
    outageText = text;
    outageSince = now();
    outageTold = false;
}

void NotificationPolicy::serviceUp()
{
    outageText.clear();
    outageTold = false;
}

QList<NotificationPolicy::Due> NotificationPolicy::due()
{
    QList<Due> texts;
    // When notices are off, takeSummary still resets the count and returns empty, so nothing is
    // added.
    if (summaryHeld && uploaded > 0 && now() - lastSummaryAt >= SUMMARY_MS) {
        const QString summary = takeSummary();
        if (!summary.isEmpty())
            texts.append({Due::Kind::Summary, summary});
    }
    // outageTold is set before admit, so an outage that admit refuses is not tried again on each
    // poll.
    if (!outageText.isEmpty() && !outageTold && now() - outageSince >= OUTAGE_MS) {
        outageTold = true;
        if (admit(outageText))
            texts.append({Due::Kind::Outage, outageText});
    }
    return texts;
}
