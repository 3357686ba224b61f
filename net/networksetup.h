#pragma once

#include "net/bandwidthschedule.h"
#include "net/proxysettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class RateLimiter;

// How the program reaches the network, the same for every client: proxy and
// its credentials, extra trusted certificates, bandwidth limits. Made once at
// the start and handed to every client, which has it configure its manager.
class NetworkSetup : public QObject
{
    Q_OBJECT

public:
    // Asked for a proxy's user and password (the user filled in when known);
    // refused tells that the last ones were turned down. False when the member
    // gives none.
    using CredentialsAsker = std::function<bool(const QNetworkProxy &proxy, QString &user, QString &password,
                                                bool refused)>;

    explicit NetworkSetup(QObject *parent = nullptr);

    // Follows the proxy, certificates and limits from now on, requests
    // already sent included where Qt allows it.
    void configure(QNetworkAccessManager *manager);

    // Reads [Network] caFile of config.ini: the PEM certificates in that file
    // (relative to config.ini's folder) are trusted from now on. Returns what
    // is wrong with the file, naming it, or an empty text.
    QString readConfigFile();
    // Trusts the certificates of a PEM file besides the system's; an empty
    // path trusts the system's alone.
    QString trustCertificatesIn(const QString &path);

    void setProxy(const ProxySettings &settings);
    ProxySettings proxy() const { return proxySettings; }
    void setCredentialsAsker(CredentialsAsker asker);

    // The proxy and the limits the member chose in the settings (UserState).
    void useRememberedSettings();
    static qint64 rememberedUploadLimit();
    static qint64 rememberedDownloadLimit();
    // The settings dialog's choice: used from now on and remembered (the
    // proxy's password is never remembered).
    void useAndRemember(const ProxySettings &settings, qint64 uploadBytesPerSecond, qint64 downloadBytesPerSecond);

    // The limits chosen for all hours (the settings' or --limit-rate's),
    // which the limiters hold unless a timetable says otherwise.
    void setChosenLimits(qint64 uploadBytesPerSecond, qint64 downloadBytesPerSecond);
    qint64 chosenUploadLimit() const { return chosenUpload; }
    qint64 chosenDownloadLimit() const { return chosenDownload; }

    // The timetable of limits: the member's own from the settings dialog
    // (state.ini) or else config.ini's [Network] schedule, the
    // administrator's. A malformed one is named in problem with its file and
    // line, and an empty timetable is given.
    static BandwidthSchedule rememberedSchedule(QString *problem);
    static void rememberSchedule(const BandwidthSchedule &schedule);
    // Transfers pause while the connection is metered (on at first).
    static bool rememberedPauseOnMetered();
    static void rememberPauseOnMetered(bool pause);

    RateLimiter *uploadLimiter() const { return upload; }
    RateLimiter *downloadLimiter() const { return download; }

Q_SIGNALS:
    // A failure the member should hear of once, in these words: a
    // certificate refused, a proxy that wants credentials. It is the
    // request's reason as kept: shown with shownReason() (base/resulttext.h).
    void problem(const QString &text);
    // The limits for all hours were chosen anew (and put in force).
    void limitsChosen();

private:
    // The system's proxy through a cache of its answers, any other as it is.
    void applyProxy(QNetworkAccessManager *manager) const;
    void authenticate(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void replyFinished(QNetworkReply *reply);

    ProxySettings proxySettings;
    QString proxyUser;
    QString proxyPassword;
    int asksLeft;
    CredentialsAsker asker;
    RateLimiter *upload;
    RateLimiter *download;
    qint64 chosenUpload = 0;
    qint64 chosenDownload = 0;
    QList<QPointer<QNetworkAccessManager>> managers;
};
