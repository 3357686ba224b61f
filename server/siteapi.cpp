/*
 * Answers the site's API at /index.php?m=api and the spreadsheet downloads at /excel/<no>.xls,
 * using SiteStore for accounts, tokens and numbers. handle() checks requests in a fixed order:
 * path, then Api-Version, then function. login needs no token; oss and download need a live token.
 * API replies are "name=value" pairs joined by "&", with the outcome carried in the code pair, not
 * in the HTTP status.
 */
#include "server/siteapi.h"

#include "server/sitestore.h"
#include "server/spreadsheet.h"

#include <QUrl>

namespace {

// Values of the code pair that opens every API reply.
constexpr QLatin1String CODE_SUCCESS("0000");
constexpr QLatin1String CODE_SERVER_ERROR("9001");
constexpr QLatin1String CODE_VERSION("8001");
constexpr QLatin1String CODE_TOKEN("8002");
constexpr QLatin1String CODE_NO_ACCOUNT("1001");
constexpr QLatin1String CODE_WRONG_PASSWORD("1002");
constexpr QLatin1String CODE_NO_NUMBER("1003");
constexpr QLatin1String CODE_NUMBER_EXPIRED("1004");

// handle() and spreadsheetUri() share these, so the uri sent in a download reply routes back to
// spreadsheet().
constexpr QLatin1String SPREADSHEET_PREFIX("/excel/");
constexpr QLatin1String SPREADSHEET_SUFFIX(".xls");

// A reply in the site's format: pairs joined by "&", no line end after the
// last value (a trailing line end would become part of the value).
HttpAnswer reply(const QList<QPair<QString, QString>> &pairs)
{
    // Names and values are joined as they are, without percent-encoding.
    QStringList parts;
    for (const auto &pair : pairs)
        parts.append(pair.first + QLatin1Char('=') + pair.second);
    // Always status 200: failures are told apart only by their code value.
    return HttpAnswer::text(200, parts.join(QLatin1Char('&')).toUtf8(), "text/html; charset=utf-8");
}

HttpAnswer code(const QString &value)
{
    return reply({{QStringLiteral("code"), value}});
}

// The value of one hex digit, either case, or -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One name or value of a form: "+" is a blank, %XX its byte, then UTF-8.
QString formDecoded(const QByteArray &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '+') {
            bytes += ' ';
            continue;
        }
        // Decoding needs two characters after "%". A lone "%", "%4" at the end or "%zz" is copied
        // as it stands. For example, "a%2Bb" becomes "a+b" and "a+b" becomes "a b".
        const int high = c == '%' && i + 2 < text.size() ? hexValue(text.at(i + 1)) : -1;
        const int low = high >= 0 ? hexValue(text.at(i + 2)) : -1;
        if (low < 0) {
            bytes += c;
            continue;
        }
        // Bytes are collected first and decoded as UTF-8 once, so %C3%A9 becomes é rather than two
        // characters.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return QString::fromUtf8(bytes);
}

} // namespace

// Empty parts are skipped ("a=1&&b=2"). A part without "=" gets an empty value. With duplicate
// names the last one wins, because QMap::insert replaces the earlier value.
QMap<QString, QString> decodeForm(const QByteArray &body)
{
    QMap<QString, QString> values;
    const QList<QByteArray> parts = body.split('&');
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        values.insert(formDecoded(name), formDecoded(value));
    }
    return values;
}

SiteApi::SiteApi(const ServerOptions &options, SiteStore &store)
    : options(options)
    , store(store)
{
}

// The number is percent-encoded so it stays one path segment, e.g. "A/1" becomes /excel/A%2F1.xls.
QString SiteApi::spreadsheetUri(const QString &no)
{
    return SPREADSHEET_PREFIX + QString::fromLatin1(QUrl::toPercentEncoding(no)) + SPREADSHEET_SUFFIX;
}

HttpAnswer SiteApi::handle(const IncomingRequest &request) const
{
    // The number is the text between the prefix and the suffix: /excel/42.xls gives "42".
    if (request.path.startsWith(SPREADSHEET_PREFIX) && request.path.endsWith(SPREADSHEET_SUFFIX)) {
        const QString no = request.path.mid(SPREADSHEET_PREFIX.size(),
                                            request.path.size() - SPREADSHEET_PREFIX.size() - SPREADSHEET_SUFFIX.size());
        return spreadsheet(no);
    }
    // Other paths get 404 before any header is looked at.
    if (request.path != QLatin1String("/index.php")
        || request.query.queryItemValue(QStringLiteral("m")) != QLatin1String("api"))
        return HttpAnswer::text(404, "Not Found");

    // The version is checked before the function, so even login fails without the right
    // Api-Version. A missing header reads as empty.
    if (QString::fromUtf8(request.header("Api-Version")) != options.apiVersion)
        return code(CODE_VERSION);

    const QString function = request.query.queryItemValue(QStringLiteral("f"));
    if (function == QLatin1String("login"))
        return login(request);
    // Unknown functions get the server-error code without any token check.
    if (function != QLatin1String("oss") && function != QLatin1String("download"))
        return code(CODE_SERVER_ERROR);

    // Only oss and download reach the token check, which uses the configured lifetime.
    const auto username = store.tokenOwner(QString::fromUtf8(request.header("Api-Token")), options.tokenLifetimeSecs);
    if (!username)
        return code(CODE_TOKEN);
    if (function == QLatin1String("oss"))
        return registerPicture(request, *username);
    return downloadNumber(request);
}

HttpAnswer SiteApi::login(const IncomingRequest &request) const
{
    const QMap<QString, QString> form = decodeForm(request.body);
    const auto stored = store.passwordMd5(form.value(QStringLiteral("username")));
    if (!stored)
        return code(CODE_NO_ACCOUNT);
    // The submitted password is lowercased before comparison, so an uppercase hex value matches a
    // lowercase stored one.
    if (form.value(QStringLiteral("password")).toLower() != *stored)
        return code(CODE_WRONG_PASSWORD);
    // Each successful login issues a new token.
    const QString token = store.issueToken(form.value(QStringLiteral("username")));
    return reply({{QStringLiteral("code"), CODE_SUCCESS}, {QStringLiteral("token"), token}});
}

HttpAnswer SiteApi::registerPicture(const IncomingRequest &request, const QString &username) const
{
    const QMap<QString, QString> form = decodeForm(request.body);
    const QString md5 = form.value(QStringLiteral("md5"));
    // An empty md5 is rejected before the store is touched. A refusal from addRegistration also
    // maps to the server-error code.
    if (md5.isEmpty() || !store.addRegistration(username, md5, form.value(QStringLiteral("name"))))
        return code(CODE_SERVER_ERROR);
    return code(CODE_SUCCESS);
}

HttpAnswer SiteApi::downloadNumber(const IncomingRequest &request) const
{
    const QString no = request.query.queryItemValue(QStringLiteral("no"), QUrl::FullyDecoded);
    const auto number = store.number(no);
    if (!number)
        return code(CODE_NO_NUMBER);
    // Compared in UTC. A number expiring exactly now already counts as expired.
    if (number->expiresAt <= QDateTime::currentDateTimeUtc())
        return code(CODE_NUMBER_EXPIRED);

    // Items are numbered from 0, so two items add category0, name0, md50, category1, name1, md51
    // after code and uri.
    QList<QPair<QString, QString>> pairs{{QStringLiteral("code"), CODE_SUCCESS},
                                         {QStringLiteral("uri"), spreadsheetUri(no)}};
    for (int i = 0; i < number->items.size(); ++i) {
        const NumberItem &item = number->items.at(i);
        pairs.append({QStringLiteral("category%1").arg(i), item.category});
        pairs.append({QStringLiteral("name%1").arg(i), item.name});
        pairs.append({QStringLiteral("md5%1").arg(i), item.md5});
    }
    return reply(pairs);
}

// Serves any stored number, expired or not, with no version or token check. Only an unknown number
// gets 404.
HttpAnswer SiteApi::spreadsheet(const QString &no) const
{
    const auto number = store.number(no);
    if (!number)
        return HttpAnswer::text(404, "Not Found");
    return HttpAnswer::text(200, numberSpreadsheet(*number), "application/vnd.ms-excel");
}
