#pragma once

#include <QString>

// Starting the program when the member logs in to the desktop, with the
// argument that starts it in the background: on Linux an XDG autostart entry
// (autostart/<name>.desktop under $XDG_CONFIG_HOME, started after a short
// delay so that the tray has appeared); on Windows the value <name> under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
class Autostart
{
public:
    // program: the executable to start; name: the entry's file or value name.
    Autostart(const QString &program, const QString &name);

    bool isEnabled() const;
    // Writes or removes the entry. Returns why it could not, or an empty text.
    QString setEnabled(bool enabled);
    // Where the entry lives: the file, or the registry value.
    QString location() const;
    // What the entry starts: the program, quoted where needed, and the argument.
    QString command() const;

    static QString backgroundArgument();

private:
    QString program;
    QString name;
};
