#pragma once

#include <QString>

// Starting in the background at the member's login: an XDG autostart entry,
// delayed so that the tray has appeared (Linux), or a value under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run (Windows).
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
