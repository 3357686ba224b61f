#pragma once

#include <memory>

class Database;
class QLockFile;

// One upload run at a time per database: the picture queue is emptied by
// every run, so a second one would wipe out the first one's rows. The lock
// is a file beside the database, held by the process whose run is under way;
// a process that died without letting go (killed, a power cut) holds it no
// longer.
class UploadLock
{
public:
    explicit UploadLock(const Database &database);
    ~UploadLock();

    // False when another process's upload run holds the lock.
    bool tryLock();
    void unlock();
    bool isLocked() const;

    // Whether another process's upload run holds the lock now.
    static bool isHeldElsewhere(const Database &database);

private:
    const Database &database;
    std::unique_ptr<QLockFile> file;
};
