#include "base/secretfilter.h"

#include <QRegularExpression>

namespace {

const QLatin1String MASK("***");

// Names whose values are secrets, in any letter case, as a key, a header or
// part of an element's name.
const QLatin1String SECRET_NAMES("password|passwd|pwd|token|digest|signature|stringtosign|policy|secret|credential"
                                 "|accesskeyid|access_key_id|access_key_secret");

// Such a name as a key: bare (key=, key:, a header) or quoted as JSON writes it.
QString secretKey()
{
    return QStringLiteral("[\\w-]*(?:") + SECRET_NAMES + QStringLiteral(")[\\w-]*[\"']?\\s*");
}

} // namespace

QString maskSecrets(const QString &line)
{
    // "key":"value", key='value', key: "value": up to the closing quote, so a
    // value with blanks, commas or escaped quotes is masked whole.
    static const QRegularExpression quoted(QStringLiteral("(") + secretKey()
                                               + QStringLiteral("[=:]\\s*)([\"'])(?:(?!\\2)[^\\\\\\r\\n]|\\\\.)*(\\2?)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // key: value, as YAML and headers write it: the rest of the line, blanks
    // included, up to a separator of lists (JSON's unquoted numbers end there).
    static const QRegularExpression colon(
        QStringLiteral("(") + secretKey()
            + QStringLiteral(":[ \\t]*)[^\\s&\",;<>{}\\[\\]'](?:[^&\",;<>{}\\[\\]\\r\\n]*[^\\s&\",;<>{}\\[\\]])?"),
        QRegularExpression::CaseInsensitiveOption);
    // key=value, up to the next separator of such lists.
    static const QRegularExpression equals(QStringLiteral("(") + secretKey() + QStringLiteral("=\\s*)[^&\\s\",;<>]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Authorization and Proxy-Authorization headers: the whole value.
    static const QRegularExpression authorization(QStringLiteral("((?:proxy-)?authorization\\s*[=:]\\s*).*$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // <SignatureProvided>…</SignatureProvided> and the like in the bucket's errors.
    static const QRegularExpression elements(QStringLiteral("(<([\\w:]*(?:") + SECRET_NAMES
                                                 + QStringLiteral(")[\\w:]*)>)[^<]*(</\\2>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // scheme://user:password@host
    static const QRegularExpression userInfo(QStringLiteral("(\\w+://)[^/\\s@]*@"));

    QString masked = line;
    masked.replace(authorization, QStringLiteral("\\1") + MASK);
    masked.replace(elements, QStringLiteral("\\1") + MASK + QStringLiteral("\\3"));
    masked.replace(quoted, QStringLiteral("\\1\\2") + MASK + QStringLiteral("\\3"));
    masked.replace(colon, QStringLiteral("\\1") + MASK);
    masked.replace(equals, QStringLiteral("\\1") + MASK);
    masked.replace(userInfo, QStringLiteral("\\1") + MASK + QStringLiteral("@"));
    return masked;
}
