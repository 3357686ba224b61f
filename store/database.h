#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class WalCheckpointer;

// The program's SQLite database, zam.dat: the one owner of its connection (a
// named one of its own), of its schema and of the thread that copies its log
// back (WalCheckpointer). Everything that reads or writes the file is handed
// this object and queries through connection().
//
// PRAGMA user_version holds the schema's version. Opening brings a file of
// an older version up to SCHEMA_VERSION, keeping its rows; a file made by a
// newer program, or one that is no readable database, is refused and left
// exactly as it was. A refused or unopened database stays closed: every query
// on it fails, as on a database that could not be opened at all.
class Database : public QObject
{
    Q_OBJECT

public:
    static constexpr int SCHEMA_VERSION = 3;

    explicit Database(QObject *parent = nullptr);
    // Closes the connection and removes it. Whatever holds a query on it must
    // be gone by then.
    ~Database() override;

    // Opens zam.dat. A portable copy of the program (see isPortableCopy), or
    // a caller naming baseDir, keeps it in data/zam.dat beside itself;
    // otherwise, or when that cannot be opened for writing, it lives in the
    // per-user data folder (~/.local/share/zamtu-batch, %APPDATA%\zamtu-batch).
    // False when the file is no usable database: problem() then says why.
    // Opening again closes what was open first.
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
