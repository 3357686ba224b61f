#include "base/resulttext.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

const char *const PATTERNS[] = {ReasonPattern::NETWORK_ERROR, ReasonPattern::CERTIFICATE_ERROR,
                                ReasonPattern::RESULT_CODE, ReasonPattern::SERVICE_DOWN};
constexpr QLatin1String PART("%1");

QString translated(const QString &text)
{
    return QCoreApplication::translate(RESULT_CONTEXT, text.toUtf8().constData());
}

// The pattern as an expression that captures its part.
QRegularExpression expressionOf(const QString &pattern)
{
    const qsizetype at = pattern.indexOf(PART);
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(pattern.left(at)) + QStringLiteral("(.*)")
                                  + QRegularExpression::escape(pattern.mid(at + PART.size())) + QLatin1Char('$'),
                              QRegularExpression::DotMatchesEverythingOption);
}

} // namespace

QString reasonWith(const char *pattern, const QString &part)
{
    return QString::fromUtf8(pattern).arg(part);
}

QString shownStatus(const QString &status)
{
    return translated(status);
}

QString shownReason(const QString &reason)
{
    const QString whole = translated(reason);
    if (whole != reason || reason.isEmpty())
        return whole;
    static const QList<QRegularExpression> expressions = [] {
        QList<QRegularExpression> list;
        for (const char *pattern : PATTERNS)
            list.append(expressionOf(QString::fromUtf8(pattern)));
        return list;
    }();
    for (qsizetype i = 0; i < expressions.size(); ++i) {
        const QRegularExpressionMatch match = expressions.at(i).match(reason);
        if (match.hasMatch())
            return QCoreApplication::translate(RESULT_CONTEXT, PATTERNS[i]).arg(shownReason(match.captured(1)));
    }
    return reason;
}
