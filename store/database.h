#pragma once

#include <QString>

// Opens the program's SQLite database as the default connection and makes sure
// the user and image tables exist. A portable copy of the program (see
// isPortableCopy), or a caller naming baseDir, keeps it in data/zam.dat beside
// itself; otherwise, or when that cannot be opened for writing, it lives in
// the per-user data folder (~/.local/share/zamtu-batch, %APPDATA%\zamtu-batch).
void openDatabase(const QString &baseDir = QString());
