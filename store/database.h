#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class WalCheckpointer;

// The program's SQLite database, zam.dat: the one owner of its connection and
// its schema; whatever reads or writes the file queries through connection().
// Versions and migrations: docs/architecture.md, "The database".
class Database : public QObject
{
    Q_OBJECT

public:
    static constexpr int SCHEMA_VERSION = 3;

    explicit Database(QObject *parent = nullptr);
    // Closes the connection and removes it. Whatever holds a query on it must
    // be gone by then.
    ~Database() override;

    // Opens data/zam.dat beside a portable copy (or in baseDir), else in the
    // per-user data folder; false, with problem() saying why, when unusable.
    bool open(const QString &baseDir = QString());
    bool isOpen() const;
    // The zam.dat in use, or the one refused.
    QString path() const;
    // Empty, or why the database cannot be used, for the member.
    QString problem() const;
    QSqlDatabase connection() const;
    // Copies the log back into zam.dat at once and empties it, so that what
    // earlier versions of a page held (a password digest) is in neither file.
    bool flushLog();

private:
    enum class Attempt { Opened, Refused, Unavailable };

    Attempt openAt(const QString &folder);
    // Reads the file without writing to it: why it will not do, or an empty text.
    QString refusal(const QString &file) const;
    bool migrate(QSqlDatabase &db);
    void refuse(const QString &file, const QString &why);
    void close();

    // QueueTransaction joins an open transaction rather than begin another.
    friend class QueueTransaction;
    bool transactionOpen = false;

    QString connectionName;
    QString file;
    QString why;
    std::unique_ptr<WalCheckpointer> checkpointer;
};
