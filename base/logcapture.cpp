#include "base/logcapture.h"

#include "base/logfile.h"

#include <atomic>
#include <cstring>

Q_LOGGING_CATEGORY(activityLog, "zamtu.activity", QtInfoMsg)

namespace {

std::atomic<LogCapture *> &current()
{
    static std::atomic<LogCapture *> capture{nullptr};
    return capture;
}

} // namespace

void logActivity(const QString &line)
{
    // Without a log file it goes nowhere: it is no message for standard error.
    if (current().load())
        qCInfo(activityLog).noquote() << line;
}

LogCapture::LogCapture(LogFile &file)
    : file(file)
    , previous(nullptr)
    , outer(current().exchange(this))
{
    previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    current().store(outer);
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *capture = current().load();
    if (!capture)
        return;
    capture->file.write(message);
    const bool activity = context.category && std::strcmp(context.category, activityLog().categoryName()) == 0;
    // Qt hands back its own default handler when none was installed before.
    if (!activity && capture->previous)
        capture->previous(type, context, message);
}
