#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Writes a settings file naming the site's base URL, in a folder of the
// test's own, and has the program read its settings from it.
void writeSiteConfig(const QString &domain);

// Sets one more key of that settings file ("Network/caFile"); an invalid
// value removes it.
void setSiteConfigValue(const QString &key, const QVariant &value);

// Removes that settings file: the program finds no settings.
void removeSiteConfig();

// Keeps what the program remembers between starts (and its other per-user
// folders) in Qt's test locations, and forgets it: every test starts afresh.
void forgetUserState();

// MD5 of bytes as 32 lower-case hex digits, the form keys and registrations use.
QString md5Hex(const QByteArray &bytes);

// A file's whole content; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Bytes that differ from position to position, so a shifted or dropped block
// shows; another seed gives other bytes.
QByteArray patternBytes(qsizetype size, quint32 seed = 2463534242u);
