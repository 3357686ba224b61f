/*
 * Reads the site's replies: the body is cut at its first NUL, decoded as UTF-8 and split into
 * pairs, and the code can be read without consuming the body.
 */
#include "api/sitereply.h"

#include <QNetworkReply>
#include <QStringList>

namespace {

// An answer of the site is a short key=value line; its code is near the start.
const qint64 CODE_PEEK_BYTES = 4096;

} // namespace

QString siteReplyText(QByteArray body)
{
    const qsizetype nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    return QString::fromUtf8(body);
}

QMap<QString, QString> parseSiteReply(const QString &text)
{
    QMap<QString, QString> data;
    const QStringList parts = text.split(QLatin1Char('&'));
    for (const QString &part : parts) {
        const QStringList pieces = part.split(QLatin1Char('='));
        if (pieces.size() < 2)
            continue;
        // For example, "code=0000&x&a=b=c" gives code→0000 and a→b; "x" is skipped, and text after
        // a second "=" is dropped.
        data.insert(pieces.at(0), pieces.at(1));
    }
    return data;
}

QString peekSiteReplyCode(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return {};
    // peek leaves the bytes for a later readAll; a code beyond the first 4096 bytes reads as
    // empty.
    return parseSiteReply(siteReplyText(reply->peek(CODE_PEEK_BYTES))).value(QStringLiteral("code"));
}
