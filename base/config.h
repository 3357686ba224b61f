#pragma once

#include <QString>
#include <QVariant>

// Reads one key of the settings file, config.ini beside the executable. The
// file is opened afresh on every call and never written; an absent file or
// key gives an invalid value.
QVariant readConfig(const QString &key);

// The settings file readConfig reads.
QString configFilePath();

// Reads the settings from the given file from now on (tests); an empty path
// goes back to the program's own file.
void setConfigFilePath(const QString &path);
