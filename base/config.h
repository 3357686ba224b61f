#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// config.ini is read, never written, from the places docs/settings.md lists
// (beside the executable first). Set the application's name before any call.

// Reads one key of the settings file. The file is opened afresh on every
// call; no file or no key gives an invalid value.
QVariant readConfig(const QString &key);

// The places config.ini is looked for, in order.
QStringList configSearchPaths();

// The settings file readConfig reads: the first of those places that holds
// one, or the file given to setConfigFilePath. Empty when there is none.
QString configFilePath();

// Reads the settings from the given file from now on (tests); an empty path
// goes back to looking for config.ini.
void setConfigFilePath(const QString &path);

// Tells the member that no config.ini was found, and where it was looked for.
QString configNotFoundText();

// What is wrong with the site's address in the settings file (missing, not
// an http:// or https:// address, the file unreadable), naming the file; an
// empty text when it will do or there is no file.
QString siteAddressProblem();

// A copy of the program that keeps its files beside itself: it holds its
// config.ini or its data/ folder there already.
bool isPortableCopy();

// How often a watch looks at its whole folder tree again, from [Watch]
// rescanSeconds (600 s when missing, never less than 5 s), in ms.
int watchRescanMs();

// How many days the history keeps its rows, from [History] keepDays (180
// when missing, at least 1).
int historyKeepDays();

// One key's line in an INI file as written (number from 1), read outside
// QSettings, which takes a value with commas as a list; outer quotes dropped.
struct IniLine
{
    int number = 0;
    QString value;
};
std::optional<IniLine> findIniLine(const QString &path, const QString &section, const QString &key);
