/*
 * Helpers for a folder field. chooseFolder() asks for a folder and writes the answer into the
 * field, openFolder() shows a folder in the file manager, and explorerFolderArgument() builds the
 * path explorer takes on Windows.
 */
#include "gui/folderfield.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QUrl>

namespace {

// "C:\" is a drive's root: its backslash stays.
const int DRIVE_ROOT_LENGTH = 3;

} // namespace

QString explorerFolderArgument(const QString &folder)
{
    QString argument = folder;
    argument.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Trailing backslashes are chopped while the text is longer than a drive's root, so "C:/data/"
    // gives "C:\data" and "C:/" gives "C:\".
    while (argument.size() > DRIVE_ROOT_LENGTH && argument.endsWith(QLatin1Char('\\')))
        argument.chop(1);
    return argument;
}

void openFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    // QProcess puts the argument in quotes when it holds a space.
    QProcess::startDetached(QStringLiteral("explorer"), {explorerFolderArgument(folder)});
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#endif
}

QString chooseFolder(QWidget *page, QLineEdit *field, const QString &caption)
{
    QString start = field->text();
    // An empty field and a path that is no existing folder are treated the same way.
    if (!QFileInfo(start).isDir()) {
        start = QStringLiteral(".");
        field->clear();
    }
    const QString folder = QFileDialog::getExistingDirectory(page, caption, start,
                                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns an empty text, which empties the field.
    field->setText(folder);
    return folder;
}
