#include "storage/partfile.h"

#include "base/filenamelimit.h"
#include "hash/lanemd5.h"
#include "storage/lanehasher.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

constexpr QLatin1String RANDOM_SUFFIX(".part");
constexpr QLatin1String RESUMABLE_SUFFIX(".zamtu.part");
const int NAME_ATTEMPTS = 16;
const qsizetype MD5_HEX_DIGITS = 32;
// A worker writes this much of one file before the files waiting behind it get
// their turn: six downloads on two cores all move.
const qint64 TURN_BYTES = 1024 * 1024;
// A worker is woken once this much waits (or the answer is complete), not for
// every chunk: each wake-up costs the event loop and the worker a switch.
const qint64 WAKE_BYTES = 256 * 1024;
// The turns of an answer that is complete go first: until its last bytes are
// hashed the transfer's place on the wire stays empty.
const int FINISHING_PRIORITY = 1;
// Read straight into one buffer of this size when the kept bytes are hashed.
const qint64 KEPT_CHUNK_BYTES = 256 * 1024;

std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// A part file's path beside the target: the target's name with tail behind
// it, the name cut short where the whole would be too long to be a file name.
QString besideTarget(const QString &target, const QString &tail)
{
    const QString name = QFileInfo(target).fileName();
    const QString partName = shortenedFileName(name, tail);
    if (partName.isEmpty())
        return target + tail;
    return target.left(target.size() - name.size()) + partName;
}

bool isMd5Text(const QString &text)
{
    if (text.size() != MD5_HEX_DIGITS)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

} // namespace

const qint64 PartFile::RESUME_MIN_BYTES = 1024 * 1024;
const qint64 PartFile::BACKLOG_BYTES = 2 * 1024 * 1024;

// What the event loop and the workers share. The file belongs to the writing
// worker while a turn is scheduled, to the event loop otherwise; the hash to
// the hasher while bytes of it are unhashed (and to the writing worker while
// it hashes the kept bytes, the hasher holding the new ones back); the rest
// is guarded by the mutex, or atomic. Each chunk goes to the writer and to
// the hasher at once, and is let go by the later of the two.
struct PartFile::Sink
{
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<QByteArray> chunks;
    qint64 unwritten = 0;   // handed on, not yet written (or dropped)
    qint64 unhashed = 0;    // handed on, not yet hashed (or dropped)
    bool scheduled = false; // a turn is queued in the pool or running
    bool finishing = false; // written() is due once the chunks are out and hashed
    std::atomic<bool> stopped{false};
    std::atomic<bool> failed{false};

    QFile file;
    std::shared_ptr<LaneHasher::Stream> hash;
    QString keptPath;
    qint64 keptBytes = 0; // to hash before the first chunk

    // Called with the mutex held: written() once nothing is left to write or hash.
    void tellWrittenWhenDone(PartFile *owner)
    {
        if (!finishing || scheduled || !chunks.empty() || unhashed > 0 || stopped.load())
            return;
        finishing = false;
        QMetaObject::invokeMethod(owner, [owner] { Q_EMIT owner->written(); }, Qt::QueuedConnection);
    }
    // Called with the mutex held: what is held in memory for this file.
    qint64 backlog() const { return qMax(unwritten, unhashed); }
    // Called with the mutex held, for bytes written (or dropped) and hashed.
    void release(qint64 writtenBytes, qint64 hashedBytes, PartFile *owner)
    {
        const bool wasBacklogged = backlog() >= BACKLOG_BYTES;
        unwritten -= writtenBytes;
        unhashed -= hashedBytes;
        if (wasBacklogged && backlog() < BACKLOG_BYTES)
            QMetaObject::invokeMethod(owner, [owner] { Q_EMIT owner->drained(); }, Qt::QueuedConnection);
    }
};

PartFile::PartFile(const QString &targetPath, const QString &md5, QThreadPool *pool, LaneHasher *hasher,
                   NamesInUse namesInUse, QObject *parent)
    : QObject(parent)
    , target(targetPath)
    , sink(std::make_shared<Sink>())
    , pool(pool)
    , hasher(hasher)
    , namesInUse(std::move(namesInUse))
{
    // The hasher's word may come after the sink is gone (never after the
    // owner is: its destructor stops the stream first).
    sink->hash = hasher->addStream([weak = std::weak_ptr<Sink>(sink), owner = this](qint64 bytes) {
        const std::shared_ptr<Sink> hashed = weak.lock();
        if (!hashed)
            return;
        std::lock_guard<std::mutex> lock(hashed->mutex);
        hashed->release(0, bytes, owner);
        hashed->tellWrittenWhenDone(owner);
    });
    if (!isMd5Text(md5))
        return;
    const QString candidate = resumablePath(targetPath, md5);
    if (this->namesInUse->contains(candidate))
        return;
    this->namesInUse->insert(candidate);
    resumable = true;
    path = candidate;
    // A link is never followed: whatever it points to is not this program's.
    const QFileInfo kept(path);
    if (kept.isFile() && !kept.isSymLink() && kept.size() >= RESUME_MIN_BYTES)
        keptBytes = kept.size();
}

PartFile::~PartFile()
{
    keepOrDiscard();
    if (resumable)
        namesInUse->remove(path);
}

void PartFile::keepOrDiscard()
{
    // What arrived before the cut is kept too: a part resumed later asks for less.
    stopWorker(resumable);
    sink->file.close();
    if (resumable) {
        const QFileInfo left(path);
        const bool worthKeeping = !sink->failed.load() && left.isFile() && !left.isSymLink()
            && left.size() >= RESUME_MIN_BYTES;
        // A link under this name was never this program's: it stays as it was.
        if (!worthKeeping && left.isFile() && !left.isSymLink())
            QFile::remove(path);
    } else if (!path.isEmpty()) {
        QFile::remove(path);
        path.clear();
    }
}

QString PartFile::resumablePath(const QString &targetPath, const QString &md5)
{
    return besideTarget(targetPath, QLatin1Char('.') + md5.toLower() + RESUMABLE_SUFFIX);
}

bool PartFile::begin(bool continuing)
{
    stopWorker();
    sink->file.close();
    LaneHasher::md5(sink->hash).reset();
    sink->failed = false;
    sink->keptBytes = 0;

    if (continuing && keptBytes > 0) {
        sink->file.setFileName(path);
        if (sink->file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            // Hashed on the worker before the first new byte, which waits.
            sink->keptPath = path;
            sink->keptBytes = keptBytes;
            hasher->hold(sink->hash);
            std::lock_guard<std::mutex> lock(sink->mutex);
            schedule();
            return true;
        }
        sink->failed = true;
        return false;
    }

    keptBytes = 0;
    if (resumable) {
        // The name is this program's: whatever is there is an earlier part
        // not worth continuing. NewOnly never opens what another made meanwhile.
        QFile::remove(path);
        sink->file.setFileName(path);
        if (sink->file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        // Something that is no file of ours (a folder) holds the name.
        namesInUse->remove(path);
        resumable = false;
        path.clear();
    }
    // The permissions are the ordinary ones for a new file, as if the target
    // were written directly.
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        path = besideTarget(target, QLatin1Char('.') + QString::number(QRandomGenerator::global()->generate(), 36)
                                        + RANDOM_SUFFIX);
        sink->file.setFileName(path);
        if (sink->file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (!QFileInfo::exists(path))
            break;
        // a name already taken: draw another
    }
    path.clear();
    sink->file.setFileName(QString());
    sink->failed = true;
    return false;
}

void PartFile::append(const QByteArray &data)
{
    if (sink->failed.load() || data.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->chunks.push_back(data);
    sink->unwritten += data.size();
    sink->unhashed += data.size();
    // Hashed as it arrives, beside the other files' bytes, not once written:
    // the hasher's lanes fill with what every download has brought, not only
    // with what the writer's last turns wrote. The hasher may take its lock:
    // it never asks for this one while holding it.
    hasher->add(sink->hash, data);
    if (sink->unwritten >= WAKE_BYTES)
        schedule();
}

bool PartFile::isBacklogged() const
{
    std::lock_guard<std::mutex> lock(sink->mutex);
    return sink->backlog() >= BACKLOG_BYTES;
}

void PartFile::finish()
{
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->finishing = true;
    // The hasher may take its lock: it never asks for this one while holding it.
    hasher->flush(sink->hash);
    if (!sink->chunks.empty())
        schedule(FINISHING_PRIORITY);
    sink->tellWrittenWhenDone(this);
}

bool PartFile::hasFailed() const
{
    return sink->failed.load();
}

QString PartFile::writtenMd5() const
{
    return LaneHasher::md5(sink->hash).hexResult();
}

qint64 PartFile::size() const
{
    return sink->file.isOpen() ? sink->file.size() : 0;
}

bool PartFile::commit()
{
    stopWorker();
    if (!sink->file.isOpen() || sink->failed.load())
        return false;
    const bool written = sink->file.flush() && sink->file.error() == QFileDevice::NoError;
    sink->file.close();
    std::error_code error;
    if (written)
        std::filesystem::rename(nativePath(path), nativePath(target), error);
    if (!written || error) {
        QFile::remove(path);
        sink->failed = true;
    }
    if (resumable)
        namesInUse->remove(path);
    resumable = false;
    path.clear();
    keptBytes = 0;
    return written && !error;
}

void PartFile::discard()
{
    stopWorker();
    sink->file.close();
    if (!path.isEmpty())
        QFile::remove(path);
    if (!resumable)
        path.clear();
    keptBytes = 0;
}

void PartFile::schedule(int priority)
{
    // Called with the mutex held.
    if (sink->scheduled)
        return;
    sink->scheduled = true;
    pool->start([sink = sink, owner = this] { runTurn(sink, owner); }, priority);
}

void PartFile::stopWorker(bool writeOut)
{
    std::unique_lock<std::mutex> lock(sink->mutex);
    sink->stopped = true;
    // A turn stops after the chunk it is writing; one still queued in the
    // pool returns as soon as it runs.
    sink->idle.wait(lock, [this] { return !sink->scheduled; });
    // Not under the mutex: the hasher takes it to tell what it hashed.
    lock.unlock();
    hasher->stop(sink->hash);
    lock.lock();
    if (writeOut && sink->file.isOpen()) {
        for (const QByteArray &chunk : sink->chunks) {
            if (sink->failed.load() || sink->file.write(chunk) != chunk.size()) {
                sink->failed = true;
                break;
            }
        }
    }
    sink->chunks.clear();
    sink->unwritten = 0;
    sink->unhashed = 0;
    sink->finishing = false;
    sink->stopped = false;
}

namespace {

// Adds the first bytes of a kept part file to the hash; false when they
// cannot all be read.
bool hashKept(const QString &path, qint64 bytes, LaneMd5 &hash, const std::atomic<bool> &stopped)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QByteArray chunk(KEPT_CHUNK_BYTES, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0;) {
        if (stopped.load(std::memory_order_relaxed))
            return false;
        const qint64 read = file.read(chunk.data(), qMin(left, KEPT_CHUNK_BYTES));
        if (read <= 0)
            return false;
        hash.addData(QByteArrayView(chunk.constData(), read));
        left -= read;
    }
    return true;
}

} // namespace

void PartFile::runTurn(const std::shared_ptr<Sink> &sink, PartFile *owner)
{
    // The owner cannot go while this turn is scheduled: its destructor waits
    // for the turn, so what is posted to it here arrives or is dropped with it.
    if (sink->keptBytes > 0) {
        if (!sink->stopped.load()
            && !hashKept(sink->keptPath, sink->keptBytes, LaneHasher::md5(sink->hash), sink->stopped)) {
            sink->failed = true;
            QMetaObject::invokeMethod(owner, [owner] { Q_EMIT owner->writeFailed(); }, Qt::QueuedConnection);
        }
        sink->keptBytes = 0;
        owner->hasher->resume(sink->hash);
    }
    qint64 turn = 0;
    for (;;) {
        QByteArray chunk;
        {
            std::lock_guard<std::mutex> lock(sink->mutex);
            const bool more = !sink->chunks.empty() && !sink->stopped.load();
            if (more && turn >= TURN_BYTES) {
                // The other files' turns first; this one goes on after them.
                owner->pool->start([sink, owner] { runTurn(sink, owner); },
                                   sink->finishing ? FINISHING_PRIORITY : 0);
                return;
            }
            if (!more) {
                sink->scheduled = false;
                sink->tellWrittenWhenDone(owner);
                sink->idle.notify_all();
                return;
            }
            chunk = std::move(sink->chunks.front());
            sink->chunks.pop_front();
        }
        if (!sink->failed.load() && sink->file.write(chunk) != chunk.size()) {
            sink->failed = true;
            QMetaObject::invokeMethod(owner, [owner] { Q_EMIT owner->writeFailed(); }, Qt::QueuedConnection);
        }
        const qint64 size = chunk.size();
        turn += size;
        std::lock_guard<std::mutex> lock(sink->mutex);
        sink->release(size, 0, owner);
    }
}
