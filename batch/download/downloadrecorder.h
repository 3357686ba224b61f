#pragma once

#include "base/filestamp.h"
#include "store/hashcache.h"
#include "store/history.h"

#include <QObject>
#include <QString>

#include <optional>

class Database;
class DownloadRow;
class TurnWrites;

// What a download run writes to the database, and what it remembers from
// earlier runs: the hash cache of the files in its folder and the history of
// its rows. Writes are gathered into one transaction per turn of the event loop.
class DownloadRecorder : public QObject
{
    Q_OBJECT

public:
    explicit DownloadRecorder(Database &database, QObject *parent = nullptr);
    ~DownloadRecorder() override;

    // A new run: the history's rows past their keeping go.
    void beginRun();
    // The run's rows are placed under folder: what the cache knows of the
    // files there is loaded for their lookups.
    void placedIn(const QString &folder);
    // The MD5 of the file at path, when the cache knows it and the file
    // still has the stamp it had then.
    std::optional<QString> knownMd5(const QString &path, const FileStamp &stamp);
    // The file at path, with this stamp, holds md5 (read, or written as it
    // arrived): a later run need not read it again to know.
    void hashed(const QString &path, const FileStamp &stamp, const QString &md5);
    // The row is final: into the history, under account.
    void finished(const DownloadRow &row, const QString &account);

private:
    HashCache cache;
    History history;
    TurnWrites *writes;
};
