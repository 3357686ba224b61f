#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>

#include "testsupport.h"

// Writes a single-colour picture of the given size; the format follows the suffix.
// Returns the file's absolute path.
QString writePicture(const QString &path, int width, int height, QColor colour = Qt::darkCyan);

// Encodes a single-colour PNG once, for writing many files quickly.
QByteArray pngBytes(int width, int height, QColor colour = Qt::darkCyan);

// Writes bytes to path, creating missing folders. Returns the absolute path.
QString writeFile(const QString &path, const QByteArray &bytes);

QString fileMd5Hex(const QString &path);

// Sets a file's modification time, as an older file would have it.
bool setModified(const QString &path, const QDateTime &time);

// Writes bytes to a file whose path below folder is given as raw bytes
// ('/' between the folders, made on the way): names that are no UTF-8 can
// be made no other way. Unix only; false elsewhere or when it fails.
bool writeNativeFile(const QString &folder, const QByteArray &relative, const QByteArray &bytes);

// Removes folder and all it holds, whatever the names: QDir (and so
// QTemporaryDir) passes over names that are no UTF-8.
void removeNativeTree(const QString &folder);
