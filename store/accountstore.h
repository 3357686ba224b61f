#pragma once

#include "store/user.h"

#include <QList>
#include <QString>

class Database;

// The remembered accounts, in the user table. Every write is forced to disk.
class AccountStore
{
public:
    explicit AccountStore(Database &database);

    // 1 when the statement ran, -1 when it failed.
    int insert(const User &user);
    int updatePassword(const User &user);
    // Inserts the account, or gives the one of that name the new password.
    void remember(const User &user);

    QList<User> all() const;
    // The account of that name; an empty one unless exactly one row has it.
    User find(const QString &username) const;

private:
    Database &database;
};
