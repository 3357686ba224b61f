/*
 * Store queries all fail the same way through it: logged, then false.
 */
#include "store/queryexec.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

bool execOrLog(QSqlQuery &query, const char *prefix)
{
    if (query.exec())
        return true;
    qDebug() << prefix << query.lastError();
    return false;
}
