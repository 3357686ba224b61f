#pragma once

class Database;

// Groups the picture queue's writes of one stretch of work (a slice of the
// folder walk) into one transaction on the database, committed when the
// object goes out of scope. Nested use on the same database joins the open
// transaction.
class QueueTransaction
{
public:
    explicit QueueTransaction(Database &database);
    ~QueueTransaction();
    QueueTransaction(const QueueTransaction &) = delete;
    QueueTransaction &operator=(const QueueTransaction &) = delete;

private:
    Database &database;
    bool began = false;
};
