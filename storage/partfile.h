#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class LaneHasher;
class QThreadPool;

// A picture's bytes on their way into its file: written beside the target and
// moved into place only when complete, so that a failed or partial write never
// replaces a good file. Unlike QSaveFile it does not force each file out to
// the disk before the move: a batch of pictures is written as fast as the
// network delivers it, and a picture lost to a power cut is simply fetched
// again.
//
// The bytes are written on a worker thread of the pool, in the order they were
// handed on, and hashed meanwhile by the client's LaneHasher beside the other
// files' bytes, while the event loop goes on receiving: it only hands each
// chunk over. What is handed on and not yet both written and hashed is
// bounded: past BACKLOG_BYTES the part file is backlogged, and the reader
// waits for drained().
//
// A part file checked against an MD5 is resumable: its name is the target's
// with that MD5 and a suffix of this program's (the target's name cut short
// where the whole would be too long for a file name), so a later download of
// the same picture into the same place finds it. Left behind by a download that
// failed or was called off, it is kept when it holds at least RESUME_MIN_BYTES;
// the next download continues from its end and hashes the kept bytes first,
// so that the MD5 it reports is the whole file's. A part file without an MD5
// has a random name and never outlives its download.
class PartFile : public QObject
{
    Q_OBJECT

public:
    // A kept part shorter than this is fetched again from its first byte: a
    // second request is not worth saving less.
    static const qint64 RESUME_MIN_BYTES;
    // Bytes handed on and not yet written, or not yet hashed, beyond which
    // the reader waits.
    static const qint64 BACKLOG_BYTES;

    // The names of the resumable part files whose downloads are under way, so
    // that two downloads into one place never write one part file: the second
    // gets a random name of its own. Shared by the part files of one client.
    using NamesInUse = std::shared_ptr<QSet<QString>>;

    PartFile(const QString &targetPath, const QString &md5, QThreadPool *pool, LaneHasher *hasher,
             NamesInUse namesInUse, QObject *parent = nullptr);
    // Stops the worker (waiting at most for the chunk it is writing), then
    // keeps a resumable part file worth resuming and removes any other.
    ~PartFile() override;

    // The resumable part file's name for a target and an MD5.
    static QString resumablePath(const QString &targetPath, const QString &md5);

    // The length of a kept part file of this picture that a download may
    // continue from: at least RESUME_MIN_BYTES, or 0 when it starts from the
    // first byte.
    qint64 resumeOffset() const { return keptBytes; }
    // Opens the part file for the bytes of an answer: continuing the kept part
    // (after its resumeOffset() bytes), or starting over from an empty file.
    // Called once per answer, before its first append(). False when the file
    // cannot be opened; hasFailed() from then on.
    bool begin(bool continuing);
    // Hands bytes on to be written at the end of the part file and hashed.
    void append(const QByteArray &data);
    bool isBacklogged() const;
    // Nothing more follows for this answer: written() follows once every byte
    // handed on is written and hashed.
    void finish();
    // The part file could not be opened, written or read back.
    bool hasFailed() const;
    // The MD5 of the whole part file, as 32 lower-case hex digits; asked for
    // once written() came.
    QString writtenMd5() const;
    // Bytes in the part file, the kept ones included; once written() came.
    qint64 size() const;

    // Closes the part file and moves it over the target; false, with the part
    // file removed, when it cannot be written out or moved.
    bool commit();
    // Closes and removes the part file, kept or not.
    void discard();
    // Closes the part file, and keeps it when it is resumable and holds at
    // least RESUME_MIN_BYTES; removes it otherwise.
    void keepOrDiscard();

    QString targetPath() const { return target; }
    QString fileName() const { return path; }

Q_SIGNALS:
    void drained();
    void written();
    void writeFailed();

private:
    struct Sink;

    void schedule(int priority = 0);
    // The worker's turn: the kept bytes' hash first, then the chunks waiting,
    // up to a turn's share before other files get theirs.
    static void runTurn(const std::shared_ptr<Sink> &sink, PartFile *owner);
    // Waits for the worker to stop; the chunks it has not written yet are
    // written out here (unhashed) or dropped.
    void stopWorker(bool writeOut = false);

    QString target;
    QString path;
    bool resumable = false;
    qint64 keptBytes = 0;
    std::shared_ptr<Sink> sink;
    QThreadPool *pool;
    LaneHasher *hasher;
    NamesInUse namesInUse;
};
