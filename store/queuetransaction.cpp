#include "store/queuetransaction.h"

#include <QSqlQuery>

namespace {

bool open = false;

} // namespace

QueueTransaction::QueueTransaction()
{
    if (open)
        return;
    // Takes the write lock at once: a transaction that only asked for it at
    // its first write could fail outright when another copy of the program
    // wrote in between, where waiting for the lock succeeds.
    began = QSqlQuery().exec(QStringLiteral("BEGIN IMMEDIATE"));
    open = began;
}

QueueTransaction::~QueueTransaction()
{
    if (!began)
        return;
    QSqlQuery query;
    if (!query.exec(QStringLiteral("COMMIT")))
        query.exec(QStringLiteral("ROLLBACK"));
    open = false;
}
