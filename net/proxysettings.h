#pragma once

#include <QNetworkProxy>
#include <QString>

#include <optional>

// Which proxy the clients go through: the system's, none, or the member's own
// (HTTP or SOCKS5, with a user); its password lives only as long as the program.
struct ProxySettings
{
    enum class Mode { System, None, Manual };

    Mode mode = Mode::System;
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    QString host;
    quint16 port = 0;
    QString user;
    QString password;

    // "http://user:password@host:port", "socks5://host:port"; the reason in
    // error when the text names no usable proxy.
    static std::optional<ProxySettings> fromUrl(const QString &url, QString *error);
    // What the member chose last (UserState), without a password.
    static ProxySettings remembered();
    void remember() const;

    // The proxy a client's network access manager is given.
    QNetworkProxy networkProxy() const;
};
