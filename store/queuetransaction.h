#pragma once

class Database;

// The picture queue's writes of one stretch of work (a slice of the walk) in
// one transaction, committed when it goes out of scope; nested use joins it.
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
