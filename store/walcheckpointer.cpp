#include "store/walcheckpointer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>

namespace {

// How often the log is copied back; SQLite's own rule (a thousand pages) is
// far more often during a batch run.
const int CHECKPOINT_INTERVAL_MS = 1000;
const int BUSY_TIMEOUT_MS = 10000;

// Lives in the checkpointer's thread, with the connection it uses there.
class Worker : public QObject
{
public:
    explicit Worker(const QString &databaseFile)
        : connectionName(QStringLiteral("walcheckpoint-%1").arg(++connections))
        , databaseFile(databaseFile)
        , timer(this) // moves to the thread with the worker
    {
    }

    void begin()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=") + QString::number(BUSY_TIMEOUT_MS));
        db.open();
        timer.setInterval(CHECKPOINT_INTERVAL_MS);
        connect(&timer, &QTimer::timeout, this, &Worker::checkpoint);
        timer.start();
    }

    void end()
    {
        timer.stop();
        checkpoint();
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }

private:
    void checkpoint()
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    }

    static inline std::atomic<int> connections{0};
    QString connectionName;
    QString databaseFile;
    QTimer timer;
};

} // namespace

WalCheckpointer::WalCheckpointer(const QString &databaseFile, QObject *parent)
    : QObject(parent)
{
    auto *worker = new Worker(databaseFile);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, [worker] {
        worker->end();
        delete worker;
    });
    thread.start();
    // Returns once the thread's event loop runs: a program that ends at once
    // (a usage error) would otherwise have the thread make its event loop
    // after the application object is gone, which Qt complains about on
    // standard error.
    QMetaObject::invokeMethod(worker, [worker] { worker->begin(); }, Qt::BlockingQueuedConnection);
}

WalCheckpointer::~WalCheckpointer()
{
    thread.quit();
    thread.wait();
}
