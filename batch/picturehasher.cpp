#include "batch/picturehasher.h"

#include "batch/filemd5.h"

#include <QThread>

PictureHasher::PictureHasher(QObject *parent)
    : QObject(parent)
    , cancelled(std::make_shared<std::atomic<bool>>(false))
{
    pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
}

PictureHasher::~PictureHasher()
{
    cancelAll();
}

void PictureHasher::setMaxThreads(int threads)
{
    pool.setMaxThreadCount(qMax(1, threads));
}

void PictureHasher::hash(const QString &path, Completion done)
{
    waiting.push_back({path, std::move(done)});
    startWaiting();
}

void PictureHasher::cancelAll()
{
    waiting.clear();
    cancelled->store(true);
    pool.waitForDone();
    cancelled = std::make_shared<std::atomic<bool>>(false);
    running = 0;
    ++round;
}

void PictureHasher::startWaiting()
{
    // Only as many jobs go to the pool as it runs at once: the rest wait here,
    // where a cancel drops them without their ever opening a file.
    while (!waiting.empty() && running < pool.maxThreadCount()) {
        const Job job = waiting.front();
        waiting.pop_front();
        ++running;
        // The hasher outlives the job: its destructor waits for the pool. An
        // answer still on its way when it goes is dropped with it.
        pool.start([this, job, flag = cancelled, turn = round] {
            const QString md5 = fileMd5(job.path, flag.get());
            if (flag->load())
                return;
            // Back on the hasher's thread, where this round may have been
            // called off meanwhile.
            QMetaObject::invokeMethod(
                this,
                [this, job, md5, turn] {
                    if (round != turn)
                        return;
                    --running;
                    startWaiting();
                    job.done(md5);
                },
                Qt::QueuedConnection);
        });
    }
}
