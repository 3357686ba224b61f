#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class LaneHasher;
class QThreadPool;

// A picture's bytes on their way into its file, written and hashed on worker
// threads and moved into place only once complete, so that a partial write
// never replaces a good file (docs/architecture.md, "Downloads: part files and hashing").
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

    // Resumable names under way, shared by one client's part files, so that
    // a second download into one place takes a random name instead.
    using NamesInUse = std::shared_ptr<QSet<QString>>;

    PartFile(const QString &targetPath, const QString &md5, QThreadPool *pool, LaneHasher *hasher,
             NamesInUse namesInUse, QObject *parent = nullptr);
    // Stops the worker (waiting at most for the chunk it is writing), then
    // keeps a resumable part file worth resuming and removes any other.
    ~PartFile() override;

    // The resumable part file's name for a target and an MD5.
    static QString resumablePath(const QString &targetPath, const QString &md5);

    // The kept bytes a download may continue from; 0 to start from the first.
    qint64 resumeOffset() const { return keptBytes; }
    // Once per answer, before its first append(): continues the kept part or
    // starts empty. False, and hasFailed() from then on, when it cannot open.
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
