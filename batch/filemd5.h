#pragma once

#include <QString>

#include <atomic>

// MD5 of a file's content as 32 lower-case hex digits, read from disk in chunks
// so that memory use does not grow with the file. Empty when the file cannot be
// opened or read to its end, or when cancelled is set before the end: it is
// looked at before each chunk. Safe to call from any thread.
QString fileMd5(const QString &path, const std::atomic<bool> *cancelled = nullptr);

// Bytes read from picture files by this process so far, to hash them or to
// read their headers.
qint64 pictureBytesRead();
// Counts bytes read from a picture file.
void countPictureBytes(qint64 bytes);
