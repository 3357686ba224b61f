#include "net/proxysettings.h"

#include "base/userstate.h"

#include <QUrl>

namespace {

constexpr QLatin1String MODE_KEY("Network/proxyMode");
constexpr QLatin1String TYPE_KEY("Network/proxyType");
constexpr QLatin1String HOST_KEY("Network/proxyHost");
constexpr QLatin1String PORT_KEY("Network/proxyPort");
constexpr QLatin1String USER_KEY("Network/proxyUser");

constexpr QLatin1String SYSTEM("system");
constexpr QLatin1String NONE("none");
constexpr QLatin1String MANUAL("manual");
constexpr QLatin1String HTTP("http");
constexpr QLatin1String SOCKS5("socks5");

const quint16 HTTP_PROXY_PORT = 8080;
const quint16 SOCKS_PROXY_PORT = 1080;

} // namespace

std::optional<ProxySettings> ProxySettings::fromUrl(const QString &text, QString *error)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    ProxySettings settings;
    settings.mode = Mode::Manual;
    if (scheme == HTTP) {
        settings.type = QNetworkProxy::HttpProxy;
    } else if (scheme == SOCKS5) {
        settings.type = QNetworkProxy::Socks5Proxy;
    } else {
        *error = QStringLiteral("代理地址应以 http:// 或 socks5:// 开头：") + text;
        return std::nullopt;
    }
    if (!url.isValid() || url.host().isEmpty()) {
        *error = QStringLiteral("代理地址无法使用：") + text;
        return std::nullopt;
    }
    settings.host = url.host();
    settings.port = quint16(url.port(settings.type == QNetworkProxy::HttpProxy ? HTTP_PROXY_PORT : SOCKS_PROXY_PORT));
    settings.user = url.userName();
    settings.password = url.password();
    return settings;
}

ProxySettings ProxySettings::remembered()
{
    ProxySettings settings;
    const QString mode = UserState::value(MODE_KEY).toString();
    if (mode == NONE)
        settings.mode = Mode::None;
    else if (mode == MANUAL)
        settings.mode = Mode::Manual;
    settings.type = UserState::value(TYPE_KEY).toString() == SOCKS5 ? QNetworkProxy::Socks5Proxy
                                                                     : QNetworkProxy::HttpProxy;
    settings.host = UserState::value(HOST_KEY).toString();
    settings.port = quint16(UserState::value(PORT_KEY).toUInt());
    settings.user = UserState::value(USER_KEY).toString();
    return settings;
}

void ProxySettings::remember() const
{
    const QLatin1String mode = this->mode == Mode::None ? NONE : this->mode == Mode::Manual ? MANUAL : SYSTEM;
    UserState::setValue(MODE_KEY, mode);
    UserState::setValue(TYPE_KEY, type == QNetworkProxy::Socks5Proxy ? SOCKS5 : HTTP);
    UserState::setValue(HOST_KEY, host);
    UserState::setValue(PORT_KEY, port);
    UserState::setValue(USER_KEY, user);
}

QNetworkProxy ProxySettings::networkProxy() const
{
    switch (mode) {
    case Mode::None:
        return QNetworkProxy(QNetworkProxy::NoProxy);
    case Mode::Manual:
        // The user and password are handed over when the proxy asks
        // (NetworkSetup), never sent unasked.
        return QNetworkProxy(type, host, port);
    case Mode::System:
        break;
    }
    return QNetworkProxy(QNetworkProxy::DefaultProxy);
}
