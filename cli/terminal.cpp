#include "cli/terminal.h"

#include "base/throttle.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// How often the progress line may change: in place on a terminal, as new
// lines in a log file.
const int TERMINAL_REFRESH_MS = 250;
const int LOG_REFRESH_MS = 1000;

const char CLEAR_LINE[] = "\r\033[K";

bool isTerminal(FILE *stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream));
#else
    return isatty(fileno(stream));
#endif
}

#ifdef Q_OS_WIN
// Characters read from the console at a time while a line is typed.
const DWORD CONSOLE_READ_CHARS = 256;

// The console itself when the stream is one, for text in UTF-16: bytes written
// to it would be decoded by its code page (or, under Wine, by the C runtime's
// locale), which is seldom UTF-8.
HANDLE consoleOf(FILE *stream)
{
    const auto handle = HANDLE(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}
#endif

void writeTo(FILE *stream, const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    if (const HANDLE console = consoleOf(stream)) {
        const QString text = QString::fromUtf8(bytes);
        DWORD written = 0;
        WriteConsoleW(console, reinterpret_cast<const wchar_t *>(text.utf16()), DWORD(text.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

std::optional<QString> readLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

#ifdef Q_OS_WIN
// One typed line as the console has it, in UTF-16, whatever its code page.
std::optional<QString> readConsoleLine(HANDLE console)
{
    QString line;
    wchar_t chars[CONSOLE_READ_CHARS];
    DWORD count = 0;
    while (ReadConsoleW(console, chars, CONSOLE_READ_CHARS, &count, nullptr) && count > 0) {
        line += QString::fromWCharArray(chars, qsizetype(count));
        const qsizetype end = line.indexOf(QLatin1Char('\n'));
        if (end >= 0) {
            line.truncate(end);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            return line;
        }
    }
    if (line.isEmpty())
        return std::nullopt;
    return line;
}
#endif

#ifndef Q_OS_WIN
// The terminal as it was before echo was turned off: a signal that ends the
// program while the password is typed puts it back first.
termios terminalBeforePrompt;

void restoreTerminalAndEnd(int signalNumber)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &terminalBeforePrompt);
    raise(signalNumber); // the action is the default again (SA_RESETHAND)
}
#endif

} // namespace

Terminal::Terminal(QObject *parent)
    : Terminal(stdout, stderr, parent)
{
}

Terminal::Terminal(FILE *out, FILE *err, QObject *parent)
    : QObject(parent)
    , out(out)
    , err(err)
    , outIsTerminal(isTerminal(out))
    , errIsTerminal(isTerminal(err))
    , throttle(new Throttle(errIsTerminal ? TERMINAL_REFRESH_MS : LOG_REFRESH_MS, [this] { drawProgress(); }, this))
{
}

Terminal::~Terminal() = default;

void Terminal::attachParentConsole()
{
#ifdef Q_OS_WIN
    // A console the program has already (Wine gives one to a program started
    // from a console program) needs the same set-up as the parent's.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return;
    // Streams the caller redirected keep their file or pipe.
    FILE *reopened = nullptr;
    if (_get_osfhandle(_fileno(stdout)) < 0)
        freopen_s(&reopened, "CONOUT$", "w", stdout);
    if (_get_osfhandle(_fileno(stderr)) < 0)
        freopen_s(&reopened, "CONOUT$", "w", stderr);
    if (_get_osfhandle(_fileno(stdin)) < 0)
        freopen_s(&reopened, "CONIN$", "r", stdin);
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode))
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#endif
}

std::optional<QString> Terminal::readPassword(const QString &prompt)
{
    if (!isTerminal(stdin))
        return readLine();

    // Echo goes off before the prompt shows: nothing typed after it is seen.
    clearProgress();
#ifdef Q_OS_WIN
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool hidden = GetConsoleMode(input, &mode) && SetConsoleMode(input, mode & ~ENABLE_ECHO_INPUT);
    writeTo(err, prompt.toUtf8());
    const std::optional<QString> password = hidden ? readConsoleLine(input) : readLine();
    if (hidden)
        SetConsoleMode(input, mode);
#else
    if (tcgetattr(STDIN_FILENO, &terminalBeforePrompt) != 0) {
        writeTo(err, prompt.toUtf8());
        return readLine();
    }
    struct sigaction restore = {};
    restore.sa_handler = restoreTerminalAndEnd;
    restore.sa_flags = SA_RESETHAND;
    sigemptyset(&restore.sa_mask);
    struct sigaction previousInterrupt = {};
    struct sigaction previousTerminate = {};
    sigaction(SIGINT, &restore, &previousInterrupt);
    sigaction(SIGTERM, &restore, &previousTerminate);

    termios hidden = terminalBeforePrompt;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    writeTo(err, prompt.toUtf8());
    const std::optional<QString> password = readLine();
    tcsetattr(STDIN_FILENO, TCSANOW, &terminalBeforePrompt);

    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
#endif
    // The Enter that ended the line was not echoed either.
    writeTo(err, "\n");
    return password;
}

void Terminal::printResult(const QString &line)
{
    // Lines on standard output run into the progress line only when both
    // streams are the same terminal.
    if (outIsTerminal)
        clearProgress();
    writeTo(out, line.toUtf8() + '\n');
    redrawLater();
}

void Terminal::printMessage(const QString &line)
{
    clearProgress();
    writeTo(err, line.toUtf8() + '\n');
    redrawLater();
}

void Terminal::setProgress(const QString &text)
{
    if (ended || text == progress)
        return;
    progress = text;
    throttle->request();
}

void Terminal::endProgress()
{
    if (ended)
        return;
    throttle->flush();
    ended = true;
    if (progress.isEmpty())
        return;
    if (errIsTerminal) {
        if (!onScreen)
            writeTo(err, CLEAR_LINE + progress.toUtf8());
        writeTo(err, "\n");
        onScreen = false;
    } else if (written != progress) {
        writeTo(err, progress.toUtf8() + '\n');
    }
}

void Terminal::drawProgress()
{
    if (ended || progress.isEmpty())
        return;
    if (errIsTerminal) {
        if (onScreen && written == progress)
            return;
        writeTo(err, CLEAR_LINE + progress.toUtf8());
        onScreen = true;
    } else {
        if (written == progress)
            return;
        writeTo(err, progress.toUtf8() + '\n');
    }
    written = progress;
}

void Terminal::redrawLater()
{
    // Once the event loop is back: a line usually comes just before the
    // progress it brings, which should be drawn rather than the one before.
    if (onScreen || redrawQueued)
        return;
    redrawQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            redrawQueued = false;
            if (!ended && !progress.isEmpty())
                throttle->request();
        },
        Qt::QueuedConnection);
}

void Terminal::clearProgress()
{
    if (!errIsTerminal || !onScreen)
        return;
    writeTo(err, CLEAR_LINE);
    onScreen = false;
}
