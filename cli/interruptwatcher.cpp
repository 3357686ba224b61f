/*
 * Turns Ctrl+C and similar stop requests into the interrupted() signal on the event loop. On
 * Windows a console control handler queues the emission through the global watcher pointer.
 * Elsewhere a SIGINT or SIGTERM handler writes a byte to a non-blocking pipe, whose read end a
 * QSocketNotifier watches, and drain() empties it and emits. The constructor installs the handlers
 * and keeps the earlier signal actions; the destructor puts them back before closing the pipe.
 */
#include "cli/interruptwatcher.h"

#include <QSocketNotifier>

#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
InterruptWatcher *watcher = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    // Returning FALSE passes close, logoff and shutdown events on to the next handler.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // Called on a thread of its own: the watcher hears of it on the loop.
    QMetaObject::invokeMethod(watcher, [] { Q_EMIT watcher->interrupted(); }, Qt::QueuedConnection);
    // TRUE marks the event handled, so the default handler does not end the process.
    return TRUE;
}
#else
const int WATCHED_SIGNALS[] = {SIGINT, SIGTERM};

// Bytes read from the pipe at a time: one per signal, several when they came quickly.
const size_t DRAIN_BYTES = 16;

int wakePipe[2] = {-1, -1};
struct sigaction previousActions[std::size(WATCHED_SIGNALS)];

void onSignal(int)
{
    // write() may change errno, and the code the signal interrupted may be about to read it.
    const int savedErrno = errno;
    const char byte = 1;
    if (::write(wakePipe[1], &byte, 1) < 0) {
        // The pipe is full: an interrupt is waiting to be read already.
    }
    errno = savedErrno;
}

bool makePipe()
{
    if (::pipe(wakePipe) != 0)
        return false;
    // Non-blocking, so the handler never blocks on a full pipe and drain()'s loop ends once the
    // pipe is empty. Close-on-exec keeps child processes from inheriting the ends.
    for (const int fd : wakePipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
}
#endif

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_WIN
    watcher = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    // Without a pipe no handler is installed and notifier stays null, which the destructor checks.
    if (!makePipe())
        return;
    notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &InterruptWatcher::drain);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    // Slow system calls the signal interrupts are restarted instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(WATCHED_SIGNALS); ++i)
        sigaction(WATCHED_SIGNALS[i], &action, &previousActions[i]);
#endif
}

InterruptWatcher::~InterruptWatcher()
{
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    watcher = nullptr;
#else
    if (!notifier)
        return;
    // The former actions come back before the pipe closes, so the handler never writes to a closed
    // descriptor.
    for (size_t i = 0; i < std::size(WATCHED_SIGNALS); ++i)
        sigaction(WATCHED_SIGNALS[i], &previousActions[i], nullptr);
    delete notifier;
    for (int &fd : wakePipe) {
        ::close(fd);
        fd = -1;
    }
#endif
}

void InterruptWatcher::drain()
{
#ifndef Q_OS_WIN
    char bytes[DRAIN_BYTES];
    // Several signals that came quickly leave several bytes, and they give one interrupted().
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
#endif
    Q_EMIT interrupted();
}
