#pragma once

#include "store/queuetransaction.h"

#include <QObject>
#include <QTimer>

#include <optional>

class Database;

// The database writes of one turn of the event loop in one transaction (opened
// by the turn's first write, committed on the next turn): a run writes a row
// per step of every picture, and a commit each would cost more than the rest.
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
