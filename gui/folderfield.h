#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// Asks for a folder with the platform's chooser, parented to page and opened
// at the folder the field names (at the working folder when it names none,
// and then the field is emptied), and puts the answer into the field: empty
// when the member cancels. Returns the answer.
QString chooseFolder(QWidget *page, QLineEdit *field, const QString &caption);

// Shows folder in the system's file manager: explorer on Windows, the
// desktop's handler for folders elsewhere.
void openFolder(const QString &folder);

// explorer's argument for folder. A folder picked in the dialog comes with
// forward slashes, which explorer reads as the start of a switch: it then
// opens the Documents folder instead. The argument has backslashes and no
// trailing one except on a drive's root.
QString explorerFolderArgument(const QString &folder);
