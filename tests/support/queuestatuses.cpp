#include "queuestatuses.h"

#include <QSqlQuery>
#include <QVariant>

QMap<int, ImageStatus> queueStatuses()
{
    QMap<int, ImageStatus> result;
    QSqlQuery query(QStringLiteral("select id, status from image"));
    while (query.next()) {
        const std::optional<ImageStatus> status = imageStatusFromText(query.value(1).toString());
        if (status)
            result.insert(query.value(0).toInt(), *status);
    }
    return result;
}
