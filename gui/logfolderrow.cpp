/*
 * Shows the log folder with native separators as selectable text, beside a button that creates the
 * folder when it is missing and then opens it.
 */
#include "gui/logfolderrow.h"

#include "gui/folderfield.h"
#include "gui/objectname.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

LogFolderRow::LogFolderRow(const QString &folder, QWidget *parent)
    : QGroupBox(tr("日志"), parent)
{
    auto *where = named(new QLabel(QDir::toNativeSeparators(folder)), "logFolderLabel");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *open = named(new QPushButton(tr("打开日志文件夹")), "openLogFolderButton");
    // The lambda copies folder, so the caller's string need not outlive the constructor.
    connect(open, &QPushButton::clicked, this, [folder] {
        // Made with the first line; before that there is nothing to open.
        QDir().mkpath(folder);
        openFolder(folder);
    });
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(where, 1);
    layout->addWidget(open);
}
