#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QMap>
#include <QString>

class QNetworkReply;

// How the site's replies read: an "&"-joined key=value line whose "code" says
// how the request went. Shared by the client and the session that gates it.

constexpr QLatin1String SITE_CODE_SUCCESS("0000");
constexpr QLatin1String SITE_CODE_TOKEN_REFUSED("8002");

// A reply body as text: whatever follows a NUL byte is no part of it.
QString siteReplyText(QByteArray body);

// Decodes a reply body. A part without "=" carries no value and is skipped;
// the last occurrence of a key wins.
QMap<QString, QString> parseSiteReply(const QString &text);

// The code of a finished reply, read from its first bytes and left in it for
// its reader; empty when the reply failed or carries none.
QString peekSiteReplyCode(QNetworkReply *reply);
