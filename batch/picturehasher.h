#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

// Picture files' MD5s on worker threads, as many at once as there are cores,
// so that the event loop never reads a picture; each result comes back on the
// hasher's thread, as hashes finish, to the completion it was queued with.
class PictureHasher : public QObject
{
    Q_OBJECT

public:
    // md5 is empty when the file could not be read to its end.
    using Completion = std::function<void(const QString &md5)>;

    explicit PictureHasher(QObject *parent = nullptr);
    // Cancels what is under way and waits for it: no file stays open.
    ~PictureHasher() override;

    // Queues a file; done follows, unless the hash is cancelled.
    void hash(const QString &path, Completion done);
    // Drops the hashes not started; those under way stop within one read
    // chunk, and are waited for, so that no file stays open when this
    // returns. No completion follows for any of them.
    void cancelAll();
    // Hashes queued or under way.
    int pending() const { return int(waiting.size()) + running; }

    void setMaxThreads(int threads);

private:
    struct Job
    {
        QString path;
        Completion done;
    };

    void startWaiting();

    QThreadPool pool;
    std::deque<Job> waiting;
    int running = 0;
    // Set to call the hashes of this round off; a new round gets a new flag.
    std::shared_ptr<std::atomic<bool>> cancelled;
    quint64 round = 0;
};
