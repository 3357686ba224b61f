#include "net/networksetup.h"

#include "base/config.h"
#include "base/userstate.h"
#include "net/ratelimiter.h"
#include "net/systemproxycache.h"
#include "net/transferoutcome.h"

#include <QAuthenticator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

namespace {

constexpr QLatin1String CA_FILE_KEY("/Network/caFile");
constexpr QLatin1String UPLOAD_LIMIT_KEY("Network/uploadLimit");
constexpr QLatin1String DOWNLOAD_LIMIT_KEY("Network/downloadLimit");
constexpr QLatin1String SCHEDULE_KEY("Network/schedule");
constexpr QLatin1String PAUSE_ON_METERED_KEY("Network/pauseOnMetered");
constexpr QLatin1String NETWORK_SECTION("Network");
constexpr QLatin1String SCHEDULE_NAME("schedule");
// A proxy's credentials are asked for once, and once more after a refusal.
const int PROXY_ASKS = 2;

} // namespace

NetworkSetup::NetworkSetup(QObject *parent)
    : QObject(parent)
    , asksLeft(PROXY_ASKS)
    , upload(new RateLimiter(this))
    , download(new RateLimiter(this))
{
}

void NetworkSetup::configure(QNetworkAccessManager *manager)
{
    applyProxy(manager);
    connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, this, &NetworkSetup::authenticate);
    connect(manager, &QNetworkAccessManager::finished, this, &NetworkSetup::replyFinished);
    managers.removeAll(nullptr);
    managers.append(manager);
}

QString NetworkSetup::readConfigFile()
{
    const QString configured = readConfig(CA_FILE_KEY).toString();
    if (configured.isEmpty())
        return trustCertificatesIn({});
    const QString path = QFileInfo(configFilePath()).dir().absoluteFilePath(configured);
    const QString problem = trustCertificatesIn(path);
    if (problem.isEmpty())
        return {};
    return tr("%1\n（%2 中 [Network] caFile）").arg(problem, QDir::toNativeSeparators(configFilePath()));
}

QString NetworkSetup::trustCertificatesIn(const QString &path)
{
    // What Qt trusts by itself, before any file was added.
    static const QSslConfiguration systemDefault = QSslConfiguration::defaultConfiguration();
    QSslConfiguration configuration = systemDefault;
    QString problem;
    if (!path.isEmpty()) {
        QFile file(path);
        QList<QSslCertificate> certificates;
        if (!file.open(QIODevice::ReadOnly)) {
            problem = tr("无法读取证书文件：%1（%2）").arg(QDir::toNativeSeparators(path), file.errorString());
        } else {
            certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
            if (certificates.isEmpty())
                problem = tr("证书文件中没有证书：%1").arg(QDir::toNativeSeparators(path));
        }
        // The system's certificates stay trusted: setting the list replaces
        // the ones Qt would otherwise load when needed.
        if (problem.isEmpty())
            configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + certificates);
    }
    QSslConfiguration::setDefaultConfiguration(configuration);
    return problem;
}

void NetworkSetup::setProxy(const ProxySettings &settings)
{
    proxySettings = settings;
    proxyUser = settings.user;
    proxyPassword = settings.password;
    asksLeft = PROXY_ASKS;
    managers.removeAll(nullptr);
    for (const QPointer<QNetworkAccessManager> &manager : std::as_const(managers))
        applyProxy(manager);
}

void NetworkSetup::applyProxy(QNetworkAccessManager *manager) const
{
    const QNetworkProxy proxy = proxySettings.networkProxy();
    // The manager owns its factory, and drops it for a proxy of its own.
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        manager->setProxyFactory(new SystemProxyCache);
    else
        manager->setProxy(proxy);
}

void NetworkSetup::useRememberedSettings()
{
    setProxy(ProxySettings::remembered());
    setChosenLimits(rememberedUploadLimit(), rememberedDownloadLimit());
}

void NetworkSetup::setChosenLimits(qint64 uploadBytesPerSecond, qint64 downloadBytesPerSecond)
{
    chosenUpload = uploadBytesPerSecond;
    chosenDownload = downloadBytesPerSecond;
    upload->setRate(uploadBytesPerSecond);
    download->setRate(downloadBytesPerSecond);
    Q_EMIT limitsChosen();
}

namespace {

// The timetable of one file, or what is wrong with it, naming the file and line.
std::optional<BandwidthSchedule> scheduleIn(const QString &text, const QString &file, QString *problem)
{
    QString bad;
    std::optional<BandwidthSchedule> schedule = BandwidthSchedule::parse(text, &bad);
    if (schedule)
        return schedule;
    const std::optional<IniLine> line = findIniLine(file, NETWORK_SECTION, SCHEDULE_NAME);
    const QString where = line ? NetworkSetup::tr("%1 第 %2 行").arg(QDir::toNativeSeparators(file)).arg(line->number)
                               : QDir::toNativeSeparators(file);
    *problem = NetworkSetup::tr("计划限速中的一项无法使用：%1（%2）").arg(bad, BandwidthSchedule::formHint())
        + QLatin1Char('\n') + where + QStringLiteral("（[Network] schedule）");
    return std::nullopt;
}

} // namespace

BandwidthSchedule NetworkSetup::rememberedSchedule(QString *problem)
{
    problem->clear();
    // The administrator's is looked at even when the member has one: a
    // malformed file is named whoever's timetable holds.
    std::optional<BandwidthSchedule> configured = BandwidthSchedule();
    const QString configPath = configFilePath();
    if (!configPath.isEmpty()) {
        const std::optional<IniLine> line = findIniLine(configPath, NETWORK_SECTION, SCHEDULE_NAME);
        if (line)
            configured = scheduleIn(line->value, configPath, problem);
    }
    const QVariant own = UserState::value(SCHEDULE_KEY);
    if (!own.isValid())
        return configured.value_or(BandwidthSchedule());
    // Written by hand without quotes, QSettings reads the commas as a list.
    const QString text = own.userType() == QMetaType::QStringList ? own.toStringList().join(QLatin1Char(','))
                                                                  : own.toString();
    QString ownProblem;
    const std::optional<BandwidthSchedule> schedule = scheduleIn(text, UserState::filePath(), &ownProblem);
    if (!ownProblem.isEmpty())
        *problem = problem->isEmpty() ? ownProblem : *problem + QLatin1Char('\n') + ownProblem;
    return schedule ? *schedule : configured.value_or(BandwidthSchedule());
}

void NetworkSetup::rememberSchedule(const BandwidthSchedule &schedule)
{
    UserState::setValue(SCHEDULE_KEY, schedule.text());
}

bool NetworkSetup::rememberedPauseOnMetered()
{
    return UserState::value(PAUSE_ON_METERED_KEY).toString() != QLatin1String("false");
}

void NetworkSetup::rememberPauseOnMetered(bool pause)
{
    UserState::setValue(PAUSE_ON_METERED_KEY, pause);
}

qint64 NetworkSetup::rememberedUploadLimit()
{
    return UserState::value(UPLOAD_LIMIT_KEY).toLongLong();
}

qint64 NetworkSetup::rememberedDownloadLimit()
{
    return UserState::value(DOWNLOAD_LIMIT_KEY).toLongLong();
}

void NetworkSetup::useAndRemember(const ProxySettings &settings, qint64 uploadBytesPerSecond,
                                  qint64 downloadBytesPerSecond)
{
    ProxySettings chosen = settings;
    chosen.password.clear();
    // The same proxy keeps the password the member gave for it.
    if (chosen.mode == proxySettings.mode && chosen.host == proxySettings.host && chosen.port == proxySettings.port
        && chosen.user == proxyUser)
        chosen.password = proxyPassword;
    chosen.remember();
    UserState::setValue(UPLOAD_LIMIT_KEY, uploadBytesPerSecond);
    UserState::setValue(DOWNLOAD_LIMIT_KEY, downloadBytesPerSecond);
    setProxy(chosen);
    setChosenLimits(uploadBytesPerSecond, downloadBytesPerSecond);
}

void NetworkSetup::setCredentialsAsker(CredentialsAsker credentialsAsker)
{
    asker = std::move(credentialsAsker);
}

void NetworkSetup::authenticate(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    // Qt tries the credentials it has first and asks again only when the
    // proxy turned them down; the authenticator then still holds them.
    const bool refused = !proxyPassword.isEmpty() && authenticator->password() == proxyPassword
        && (proxyUser.isEmpty() || authenticator->user() == proxyUser);
    if (proxyUser.isEmpty())
        proxyUser = proxy.user();
    if (!proxyPassword.isEmpty() && !refused) {
        authenticator->setUser(proxyUser);
        authenticator->setPassword(proxyPassword);
        return;
    }
    if (asker && asksLeft > 0) {
        --asksLeft;
        QString user = proxyUser;
        QString password;
        // The same credentials again would fail without a word from Qt.
        const bool given = asker(proxy, user, password, refused) && !password.isEmpty();
        if (given && !(refused && user == authenticator->user() && password == authenticator->password())) {
            proxyUser = user;
            proxyPassword = password;
            authenticator->setUser(user);
            authenticator->setPassword(password);
            return;
        }
        asksLeft = 0; // the member gave none: every request fails from now on
    }
    // An authenticator left as it is fails the request.
    Q_EMIT problem(TransferOutcome::proxyAuthenticationText());
}

void NetworkSetup::replyFinished(QNetworkReply *reply)
{
    const TransferOutcome outcome = TransferOutcome::fromReply(reply);
    if (outcome.isCertificateFailure())
        Q_EMIT problem(outcome.reason);
}
