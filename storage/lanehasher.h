#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class LaneMd5;
class QThreadPool;

// The MD5s of one client's part files, computed side by side in the lanes of
// one vector register on one worker of the pool, each file's bytes in the
// order handed on (docs/architecture.md, "Downloads: part files and hashing").
class LaneHasher
{
public:
    // Told on the worker, without a lock held, once bytes of the stream are
    // hashed; never after stop() returned, until more bytes are added.
    using Hashed = std::function<void(qint64 bytes)>;
    struct Stream;

    explicit LaneHasher(QThreadPool *pool);
    // Waits for the worker's turn to end.
    ~LaneHasher();
    LaneHasher(const LaneHasher &) = delete;
    LaneHasher &operator=(const LaneHasher &) = delete;

    std::shared_ptr<Stream> addStream(Hashed hashed);
    // Hands bytes on to the stream's hash, after those handed on before.
    void add(const std::shared_ptr<Stream> &stream, QByteArray bytes);
    // The stream's bytes are all there: they are hashed without waiting for
    // a round's worth, and so is whatever is added after.
    void flush(const std::shared_ptr<Stream> &stream);
    // Waits until none of the stream's bytes are being hashed and drops those
    // still waiting; the stream is no longer flushed, nor held.
    void stop(const std::shared_ptr<Stream> &stream);
    // Holds what is added until resume(), while the bytes before it go into
    // md5() on another thread; only while none are being hashed.
    void hold(const std::shared_ptr<Stream> &stream);
    void resume(const std::shared_ptr<Stream> &stream);
    // The stream's MD5 so far: only while none of its bytes are being hashed
    // or waiting, or while it is held.
    static LaneMd5 &md5(const std::shared_ptr<Stream> &stream);

private:
    // Called with the mutex held.
    void startTurnFor(const Stream &stream);
    bool isRoundDue() const;
    void runTurn();

    QThreadPool *pool;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::shared_ptr<Stream>> ready; // streams with bytes waiting
    bool turnRunning = false;
};
