#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Rows as CSV that spreadsheets open with the Chinese intact (UTF-8 with a BOM,
// CRLF); a field opening with "=", "+", "-", "@", a tab or a carriage return
// gets a leading "'", so that it is never run as a formula.
QByteArray csvBytes(const QList<QStringList> &rows);

// Writes csvBytes(rows) to path. The file is written beside the target and
// moved into place only when complete, so a failed write never leaves a
// truncated file where an earlier one was. On failure, error (when given)
// receives the reason.
bool writeCsvFile(const QString &path, const QList<QStringList> &rows, QString *error = nullptr);
