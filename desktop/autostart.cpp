/*
 * Registers the program to start at login with the background argument. On Windows this is a value
 * named name under the current user's Run key, holding the quoted command. Elsewhere it is
 * name.desktop in the autostart folder of the user's configuration, with an Exec line built by
 * execArgument() and a start delay. isEnabled() only checks whether the value or file exists.
 * setEnabled() writes or removes it and returns a translated message when that fails.
 */
#include "desktop/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

#ifdef Q_OS_WIN
constexpr QLatin1String RUN_KEY(R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run)");
#else
constexpr QLatin1String AUTOSTART_FOLDER("autostart");
// Seconds after the session starts: the panel and its tray come first.
const int START_DELAY_S = 10;

// An argument of the entry's Exec key, quoted as the desktop-entry rules ask
// (a reserved character inside double quotes gets a backslash), and the
// backslashes doubled once more for the file's string escapes.
QString execArgument(const QString &argument)
{
    // Any one of these characters makes the whole argument quoted; an argument with none, such as
    // /usr/bin/zamtu, is returned as it is.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    if (!quote)
        return argument;
    QString quoted;
    for (const QChar c : argument) {
        // Inside the quotes, " ` $ get one backslash, and each backslash becomes four. For example
        // a\b turns into "a\\\\b": doubled for the quoting rules, then doubled again for the
        // string escapes.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('\\'))
            quoted += QLatin1String("\\\\\\");
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
#endif

} // namespace

Autostart::Autostart(const QString &program, const QString &name)
    : program(program)
    , name(name)
{
}

QString Autostart::backgroundArgument()
{
    return QStringLiteral("--background");
}

#ifdef Q_OS_WIN

QString Autostart::location() const
{
    return RUN_KEY + QLatin1Char('\\') + name;
}

QString Autostart::command() const
{
    // The path is always quoted, so one with spaces stays one argument, e.g. "C:\Program
    // Files\x.exe" --background.
    return QLatin1Char('"') + QDir::toNativeSeparators(program) + QStringLiteral("\" ") + backgroundArgument();
}

bool Autostart::isEnabled() const
{
    return QSettings(RUN_KEY, QSettings::NativeFormat).contains(name);
}

QString Autostart::setEnabled(bool enabled)
{
    QSettings run(RUN_KEY, QSettings::NativeFormat);
    if (enabled) {
        run.setValue(name, command());
    } else {
        // Nothing to remove is not a failure: the key is left untouched.
        if (!run.contains(name))
            return {};
        run.remove(name);
    }
    // sync() writes the change out now, so status() reports whether the write succeeded.
    run.sync();
    if (run.status() == QSettings::NoError)
        return {};
    return QCoreApplication::translate("Autostart", "无法写入注册表：%1").arg(location());
}

#else

QString Autostart::location() const
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(AUTOSTART_FOLDER + QLatin1Char('/') + name + QStringLiteral(".desktop"));
}

QString Autostart::command() const
{
    return execArgument(program) + QLatin1Char(' ') + backgroundArgument();
}

bool Autostart::isEnabled() const
{
    return QFile::exists(location());
}

QString Autostart::setEnabled(bool enabled)
{
    const QString file = location();
    if (!enabled) {
        // A file that is already missing counts as removed.
        if (QFile::exists(file) && !QFile::remove(file))
            return QCoreApplication::translate("Autostart", "无法删除：%1").arg(file);
        return {};
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit(), so a failed
    // write leaves no partial entry.
    QSaveFile entry(file);
    // The autostart folder may not exist yet for a new user.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !entry.open(QIODevice::WriteOnly))
        return QCoreApplication::translate("Autostart", "无法写入：%1").arg(file);
    // The desktop shows the name in its own language, whatever the program's.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Zamtu批量下载工具\n"
                                        "Name[zh_TW]=Zamtu批次下載工具\n"
                                        "Name[en]=Zamtu Batch Tool\n"
                                        "Comment=继续监视上次的文件夹\n"
                                        "Comment[zh_TW]=繼續監視上次的資料夾\n"
                                        "Comment[en]=Goes on watching the last folder\n")
        + QStringLiteral("Exec=") + command() + QLatin1Char('\n') + QStringLiteral("Icon=") + name
        + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n")
        + QStringLiteral("X-GNOME-Autostart-Delay=%1\n").arg(START_DELAY_S);
    entry.write(text.toUtf8());
    // commit() fails when any earlier write failed, so the result of write() need not be checked
    // on its own.
    return entry.commit() ? QString() : QCoreApplication::translate("Autostart", "无法写入：%1").arg(file);
}

#endif
