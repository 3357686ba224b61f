#include "net/meterednetwork.h"

#include "base/logcapture.h"

#include <QNetworkInformation>
#include <QTimer>

#ifdef Q_OS_WIN
#include "net/networkcost.h"
#endif

MeteredNetwork::MeteredNetwork(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_WIN
    poll = new QTimer(this);
    poll->setInterval(POLL_MS);
    connect(poll, &QTimer::timeout, this, &MeteredNetwork::askWindows);
    askWindows();
    if (known)
        poll->start();
#else
    // Loaded once for the process; a second load finds it there.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Metered)) {
        QNetworkInformation *information = QNetworkInformation::instance();
        known = true;
        answeredBy = information->backendName();
        metered = information->isMetered();
        connect(information, &QNetworkInformation::isMeteredChanged, this, &MeteredNetwork::setMetered);
    }
#endif
    // Into the log file, for a member who asks why transfers paused or did not.
    logActivity(QStringLiteral("Metered connection: ")
                + (known ? answeredBy + QStringLiteral(" answers, ")
                               + (metered ? QStringLiteral("metered") : QStringLiteral("not metered"))
                         : QStringLiteral("nothing on this system answers; never paused for it")));
}

void MeteredNetwork::setMetered(bool now)
{
    if (now == metered)
        return;
    metered = now;
    logActivity(QStringLiteral("Metered connection: ") + (now ? QStringLiteral("metered") : QStringLiteral("not metered")));
    Q_EMIT meteredChanged(now);
}

void MeteredNetwork::askWindows()
{
#ifdef Q_OS_WIN
    const std::optional<bool> answer = windowsConnectionMetered();
    if (!answer)
        return;
    known = true;
    answeredBy = QStringLiteral("Network List Manager");
    setMetered(*answer);
#endif
}
