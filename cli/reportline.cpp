/*
 * Joins status, subject and reason with tabs, escaping each field's tabs and line breaks. An empty
 * reason adds no third field, so such a line has only two fields.
 */
#include "cli/reportline.h"

#include "batch/batchrun.h"

namespace {

QString field(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    escaped.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return escaped;
}

} // namespace

QString reportLine(const ItemReport &report)
{
    QString line = field(report.status) + QLatin1Char('\t') + field(report.subject);
    if (!report.reason.isEmpty())
        line += QLatin1Char('\t') + field(report.reason);
    return line;
}
