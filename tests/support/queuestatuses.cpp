/*
 * Reads the id and status text of every picture-queue row from the database and keeps only the
 * rows whose text converts to an ImageStatus.
 */
#include "queuestatuses.h"

#include "store/database.h"

#include <QSqlQuery>
#include <QVariant>

QMap<int, ImageStatus> queueStatuses(Database &database)
{
    QMap<int, ImageStatus> result;
    QSqlQuery query(QStringLiteral("select id, status from image"), database.connection());
    while (query.next()) {
        const std::optional<ImageStatus> status = imageStatusFromText(query.value(1).toString());
        if (status)
            result.insert(query.value(0).toInt(), *status);
    }
    return result;
}
