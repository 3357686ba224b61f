#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

// A new log file is begun when the current one reaches this size.
inline constexpr qint64 LOG_FILE_MAX_BYTES = 10 * 1024 * 1024;
// Files kept: the current one and the older ones before it.
inline constexpr int LOG_FILES_KEPT = 5;

// Where the log files live: a folder in the per-user data folder
// (~/.local/share/zamtu-batch/logs, %APPDATA%\zamtu-batch\logs).
QString logFolder();

// The program's log, zamtu-batch.log: timed lines with secrets masked, rotated
// to zamtu-batch.1.log and on at its size limit. Lines may come from any thread.
class LogFile
{
public:
    explicit LogFile(const QString &folder, qint64 maxBytes = LOG_FILE_MAX_BYTES, int kept = LOG_FILES_KEPT);

    void write(const QString &line);
    QString folder() const { return folderPath; }
    // The file being written, or that will be.
    QString currentPath() const;
    // A rotated file: 1 is the newest before the current one.
    QString olderPath(int age) const;

private:
    bool openFile();
    void rotate();

    QMutex mutex;
    QString folderPath;
    qint64 maxBytes;
    int kept;
    QFile file;
};
