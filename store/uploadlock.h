#pragma once

#include <memory>

class Database;
class QLockFile;

// One upload run at a time per database, since every run empties the picture
// queue: a file lock beside it, which a process that died holds no longer.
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
