#pragma once

#include <QObject>
#include <QString>
#include <QThread>

// Copies the database's write-ahead log back into the database file, on a
// thread of its own and with a connection of its own. Each copy ends with the
// files forced to disk, which on a busy disk takes a tenth of a second or
// more; left to SQLite, it would happen inside one of the event loop's
// commits, and the window would stand still meanwhile. The event loop's own
// commits are never forced to disk (synchronous=NORMAL).
class WalCheckpointer : public QObject
{
    Q_OBJECT

public:
    explicit WalCheckpointer(const QString &databaseFile, QObject *parent = nullptr);
    // Copies what is left and stops.
    ~WalCheckpointer() override;

private:
    QThread thread;
};
