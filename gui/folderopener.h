#pragma once

#include <QString>

// Shows folder in the system's file manager: explorer on Windows, the
// desktop's handler for folders elsewhere.
void openFolder(const QString &folder);

// explorer's argument for folder. A folder picked in the dialog comes with
// forward slashes, which explorer reads as the start of a switch: it then
// opens the Documents folder instead. The argument has backslashes and no
// trailing one except on a drive's root.
QString explorerFolderArgument(const QString &folder);
