#pragma once

#include "store/queuetransaction.h"

#include <QObject>
#include <QTimer>

#include <optional>

class Database;

// Gathers the database writes of one turn of the event loop into one
// transaction: the first write of a turn opens it, the next turn commits it.
// A run writes a row for every step of every picture; one commit each would
// cost more than the rest of its work.
class TurnWrites : public QObject
{
    Q_OBJECT

public:
    explicit TurnWrites(Database &database, QObject *parent = nullptr);
    ~TurnWrites() override;

    // Before a write: makes sure this turn's transaction is open.
    void open();
    // Commits what this turn wrote so far.
    void commit();

private:
    Database &database;
    std::optional<QueueTransaction> transaction;
    QTimer commitTimer;
};
