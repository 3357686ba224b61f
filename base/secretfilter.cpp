#include "base/secretfilter.h"

#include <QRegularExpression>

namespace {

const QLatin1String MASK("***");

// Names whose values are secrets, in any letter case, as a key, a header or
// part of an element's name.
const QLatin1String SECRET_NAMES("password|passwd|pwd|token|signature|stringtosign|policy|secret|credential|accesskeyid"
                                 "|access_key_id|access_key_secret");

} // namespace

QString maskSecrets(const QString &line)
{
    // key=value and key: value, up to the next separator of such lists.
    static const QRegularExpression pairs(
        QStringLiteral("((?:[\\w-]*(?:") + SECRET_NAMES + QStringLiteral(")[\\w-]*)\\s*[=:]\\s*\"?)[^&\\s\",;<>]+"),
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
    masked.replace(pairs, QStringLiteral("\\1") + MASK);
    masked.replace(userInfo, QStringLiteral("\\1") + MASK + QStringLiteral("@"));
    return masked;
}
