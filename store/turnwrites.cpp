/*
 * open starts a transaction and a zero-interval single-shot timer; the timer fires on the next
 * turn and commits through commit.
 */
#include "store/turnwrites.h"

#include "store/queuetransaction.h"

TurnWrites::TurnWrites(Database &database, QObject *parent)
    : QObject(parent)
    , database(database)
{
    commitTimer.setSingleShot(true);
    commitTimer.setInterval(0);
    connect(&commitTimer, &QTimer::timeout, this, &TurnWrites::commit);
}

TurnWrites::~TurnWrites() = default;

void TurnWrites::open()
{
    if (transaction)
        return;
    transaction.emplace(database);
    commitTimer.start();
}

void TurnWrites::commit()
{
    commitTimer.stop();
    transaction.reset();
}
