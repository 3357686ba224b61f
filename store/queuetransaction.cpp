#include "store/queuetransaction.h"

#include "store/database.h"

#include <QSqlQuery>

QueueTransaction::QueueTransaction(Database &database)
    : database(database)
{
    if (database.transactionOpen)
        return;
    // Takes the write lock at once: a transaction that only asked for it at
    // its first write could fail outright when another copy of the program
    // wrote in between, where waiting for the lock succeeds.
    began = QSqlQuery(database.connection()).exec(QStringLiteral("BEGIN IMMEDIATE"));
    database.transactionOpen = began;
}

QueueTransaction::~QueueTransaction()
{
    if (!began)
        return;
    QSqlQuery query(database.connection());
    if (!query.exec(QStringLiteral("COMMIT")))
        query.exec(QStringLiteral("ROLLBACK"));
    database.transactionOpen = false;
}
