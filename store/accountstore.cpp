/*
 * Reads and writes the user table's name and password rows through the connection the Database
 * gives. Each write holds a DurableWrites guard for the length of its one statement; the guard
 * sets full synchronous commits and secure delete, then puts them back. remember chooses between
 * insert and update by looking the name up first. find and all turn a failed query into an empty
 * result instead of an error.
 */
#include "store/accountstore.h"

#include "store/database.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// An account must survive a power cut: while it is written, each commit is
// forced to disk, whatever the connection does for the picture queue. A
// password it replaces is overwritten with zeros in the file, not only marked
// free: a digest moved to the keychain must not linger in zam.dat.
class DurableWrites
{
public:
    explicit DurableWrites(const QSqlDatabase &db)
        : db(db)
    {
        // Reads the current synchronous level so that the destructor can restore it; if this query
        // fails, previous keeps FULL.
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("PRAGMA synchronous")) && query.next())
            previous = query.value(0).toInt();
        query.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        query.exec(QStringLiteral("PRAGMA secure_delete=ON"));
    }
    ~DurableWrites()
    {
        QSqlQuery query(db);
        // Secure delete is switched off rather than restored, so it is on only while a guard
        // lives.
        query.exec(QStringLiteral("PRAGMA secure_delete=OFF"));
        query.exec(QStringLiteral("PRAGMA synchronous=") + QString::number(previous));
    }
    DurableWrites(const DurableWrites &) = delete;
    DurableWrites &operator=(const DurableWrites &) = delete;

private:
    // SQLite's number for the FULL synchronous level.
    static constexpr int FULL = 2;
    QSqlDatabase db;
    int previous = FULL;
};

// Expects the username in column 0 and the password in column 1, as both selects ask.
QList<User> readUsers(QSqlQuery &query)
{
    QList<User> users;
    while (query.next())
        users.append(User{query.value(0).toString(), query.value(1).toString()});
    return users;
}

} // namespace

AccountStore::AccountStore(Database &database)
    : database(database)
{
}

int AccountStore::insert(const User &user)
{
    const QSqlDatabase db = database.connection();
    // Declared before the query, the guard is destroyed after it, so the settings come back only
    // once the statement is done.
    const DurableWrites durable(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("insert into user (username,password) values (:username, :password)"));
    query.bindValue(QStringLiteral(":username"), user.username);
    query.bindValue(QStringLiteral(":password"), user.password);
    // The update reports 1 even when no row has that name, since exec still succeeds.
    return query.exec() ? 1 : -1;
}

int AccountStore::updatePassword(const User &user)
{
    const QSqlDatabase db = database.connection();
    const DurableWrites durable(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("update user set password=:password where username=:username"));
    query.bindValue(QStringLiteral(":password"), user.password);
    query.bindValue(QStringLiteral(":username"), user.username);
    return query.exec() ? 1 : -1;
}

void AccountStore::remember(const User &user)
{
    // find gives an empty name unless exactly one row matches, so the update runs only then; in
    // every other case a row is inserted.
    if (find(user.username).username.isEmpty())
        insert(user);
    else
        updatePassword(user);
}

QList<User> AccountStore::all() const
{
    QSqlQuery query(database.connection());
    // A failed select reads as no accounts at all.
    if (!query.exec(QStringLiteral("select username,password from user")))
        return {};
    return readUsers(query);
}

User AccountStore::find(const QString &username) const
{
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral("select username,password from user where username=:username"));
    query.bindValue(QStringLiteral(":username"), username);
    if (!query.exec())
        return {};
    const QList<User> users = readUsers(query);
    // No row and several rows both give an empty User.
    return users.size() == 1 ? users.first() : User{};
}
