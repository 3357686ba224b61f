#pragma once

#include <QObject>
#include <QString>
#include <QThread>

// Copies the write-ahead log back into the database file on a thread and a
// connection of its own, so that its forced writes never stall the event
// loop's commits (docs/architecture.md, "The database").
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
