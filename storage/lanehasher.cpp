#include "storage/lanehasher.h"

#include "hash/lanemd5.h"

#include <QThreadPool>

#include <vector>

namespace {

// Streams taken in one round: two passes of the widest vector. More would
// only make the first ones wait for the last.
const size_t ROUND_LANES = 2;
// Bytes of one stream that call the worker round. Well below what a part
// file may hold back (its backlog), so that its download never waits for it.
const qint64 ROUND_BYTES = 256 * 1024;
// Bytes a stream needs waiting to join a round (unless flushed): one with
// less would cut the round short for all the others.
const qint64 LANE_BYTES = 64 * 1024;
// Bytes a stream may gather, not flushed, before it is hashed alone in a
// lane of its own rather than waiting for others to join it: still short of
// the part file's backlog, so its download does not wait. Over HTTPS Qt's
// network thread hands on one connection's bytes at a time, in bursts of
// several hundred KiB: with less, most of those went through MD5 one lane
// wide.
const qint64 ALONE_BYTES = 1536 * 1024;

} // namespace

struct LaneHasher::Stream
{
    explicit Stream(Hashed hashed)
        : hashed(std::move(hashed))
    {
    }

    LaneMd5 md5;
    Hashed hashed;
    // Guarded by the hasher's mutex.
    std::deque<QByteArray> waiting;
    qsizetype frontOffset = 0; // bytes of the first one hashed already
    qint64 waitingBytes = 0;
    bool flushed = false;
    bool queued = false;  // in the ready line
    bool hashing = false; // taken by the worker's current round
    bool held = false;    // its bytes wait for hold()'s to be hashed first
};

LaneHasher::LaneHasher(QThreadPool *pool)
    : pool(pool)
{
}

LaneHasher::~LaneHasher()
{
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return !turnRunning; });
}

std::shared_ptr<LaneHasher::Stream> LaneHasher::addStream(Hashed hashed)
{
    return std::make_shared<Stream>(std::move(hashed));
}

void LaneHasher::add(const std::shared_ptr<Stream> &stream, QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    stream->waitingBytes += bytes.size();
    stream->waiting.push_back(std::move(bytes));
    if (!stream->queued && !stream->hashing) {
        stream->queued = true;
        ready.push_back(stream);
    }
    startTurnFor(*stream);
}

void LaneHasher::flush(const std::shared_ptr<Stream> &stream)
{
    std::lock_guard<std::mutex> lock(mutex);
    stream->flushed = true;
    startTurnFor(*stream);
}

void LaneHasher::startTurnFor(const Stream &stream)
{
    if (turnRunning || stream.held || stream.waiting.empty()
        || (!stream.flushed && stream.waitingBytes < ROUND_BYTES))
        return;
    turnRunning = true;
    pool->start([this] { runTurn(); });
}

bool LaneHasher::isRoundDue() const
{
    int joining = 0;
    bool called = false;
    for (const std::shared_ptr<Stream> &stream : ready) {
        if (stream->waiting.empty() || stream->held)
            continue;
        if (stream->flushed || stream->waitingBytes >= ALONE_BYTES)
            return true;
        called = called || stream->waitingBytes >= ROUND_BYTES;
        joining += stream->waitingBytes >= LANE_BYTES ? 1 : 0;
    }
    // One stream alone would leave every other lane idle: it waits for company.
    return called && joining > 1;
}

void LaneHasher::stop(const std::shared_ptr<Stream> &stream)
{
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [&stream] { return !stream->hashing; });
    stream->waiting.clear();
    stream->frontOffset = 0;
    stream->waitingBytes = 0;
    stream->flushed = false;
    stream->held = false;
}

void LaneHasher::hold(const std::shared_ptr<Stream> &stream)
{
    std::lock_guard<std::mutex> lock(mutex);
    stream->held = true;
}

void LaneHasher::resume(const std::shared_ptr<Stream> &stream)
{
    std::lock_guard<std::mutex> lock(mutex);
    stream->held = false;
    startTurnFor(*stream);
}

LaneMd5 &LaneHasher::md5(const std::shared_ptr<Stream> &stream)
{
    return stream->md5;
}

void LaneHasher::runTurn()
{
    const size_t most = ROUND_LANES * size_t(LaneMd5::width());
    std::vector<std::shared_ptr<Stream>> taken;
    std::vector<QByteArray> holding; // what the round's pieces point into
    std::vector<LaneMd5::Feed> feeds;
    for (;;) {
        taken.clear();
        holding.clear();
        feeds.clear();
        qint64 length = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!isRoundDue()) {
                turnRunning = false;
                idle.notify_all();
                return;
            }
            // The streams with enough waiting, or flushed, take the same
            // length each, as much as the one with least has: the lanes are
            // all busy to the round's end. What is left waits for the next.
            for (auto it = ready.begin(); it != ready.end() && taken.size() < most;) {
                Stream &stream = **it;
                if (stream.waiting.empty()) {
                    stream.queued = false; // stopped meanwhile
                    it = ready.erase(it);
                    continue;
                }
                if (stream.held) {
                    ++it;
                    continue;
                }
                if (stream.flushed || stream.waitingBytes >= LANE_BYTES) {
                    length = taken.empty() ? stream.waitingBytes : qMin(length, stream.waitingBytes);
                    stream.queued = false;
                    stream.hashing = true;
                    taken.push_back(std::move(*it));
                    it = ready.erase(it);
                    continue;
                }
                ++it;
            }
            for (const std::shared_ptr<Stream> &stream : taken) {
                LaneMd5::Feed feed{&stream->md5, {}};
                for (qint64 left = length; left > 0;) {
                    const QByteArray &front = stream->waiting.front();
                    const qsizetype take = qMin<qint64>(front.size() - stream->frontOffset, left);
                    feed.pieces.emplace_back(front.constData() + stream->frontOffset, take);
                    holding.push_back(front);
                    left -= take;
                    stream->frontOffset += take;
                    if (stream->frontOffset == front.size()) {
                        stream->waiting.pop_front();
                        stream->frontOffset = 0;
                    }
                }
                stream->waitingBytes -= length;
                feeds.push_back(std::move(feed));
            }
        }
        LaneMd5::addSideBySide(feeds);
        // Told while still taken: stop() waits for it.
        for (const std::shared_ptr<Stream> &stream : taken)
            stream->hashed(length);
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::shared_ptr<Stream> &stream : taken) {
            stream->hashing = false;
            if (!stream->waiting.empty() && !stream->queued) {
                stream->queued = true;
                ready.push_back(stream);
            }
        }
        idle.notify_all();
    }
}
