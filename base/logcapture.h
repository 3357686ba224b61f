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

// While it lives, Qt's log messages also go to the log file (the activity only
// there). Made once, at the start: Qt's handler is a plain function, which
// finds the capture through a pointer of this file's own.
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
