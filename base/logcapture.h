#pragma once

#include <QLoggingCategory>
#include <QString>

class LogFile;

// The lines about what the runs did (their log lines and notices) and the
// site's messages: written to the log file, never to standard error, where
// the window has no use for them and the command line says them its own way.
Q_DECLARE_LOGGING_CATEGORY(activityLog)

// Writes line to the log file, when there is one.
void logActivity(const QString &line);

// While it lives, every message of Qt's logging (the debug lines, and the
// activity above) is also written to the log file; every message but the
// activity still goes where it went before. Made once, by the program's
// composition root. Qt takes a plain function as its message handler, so
// the one capture in force is found through a pointer of this file's own.
class LogCapture
{
public:
    explicit LogCapture(LogFile &file);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    LogFile &file;
    QtMessageHandler previous;
    LogCapture *outer;
};
