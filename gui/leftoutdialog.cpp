/*
 * Shows a read-only two-column table with one row per ItemReport: its subject, then its reason as
 * shownReason words it. The Close button rejects the dialog. showFiles makes the dialog on the
 * heap, modeless and deleted on close, so the caller keeps no pointer to it.
 */
#include "gui/leftoutdialog.h"

#include "base/resulttext.h"
#include "gui/objectname.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const int PATH_COLUMN_WIDTH = 480;
const int DIALOG_WIDTH = 720;
const int DIALOG_HEIGHT = 400;

} // namespace

LeftOutDialog::LeftOutDialog(const QList<ItemReport> &files, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("leftOutDialog"));
    setWindowTitle(tr("未选中的图片"));
    // The table gets all its rows up front so the loop below only fills cells that already exist;
    // the int cast narrows QList's size type.
    auto *table = named(new QTableWidget(int(files.size()), 2), "leftOutTable");
    table->setHorizontalHeaderLabels({tr("文件"), tr("原因")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setColumnWidth(0, PATH_COLUMN_WIDTH);
    // The path column keeps its fixed width and the reason column takes whatever width is left.
    table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < files.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(files.at(row).subject));
        table->setItem(row, 1, new QTableWidgetItem(shownReason(files.at(row).reason)));
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close emits rejected, which closes the dialog and, through WA_DeleteOnClose, deletes it when
    // showFiles made it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(buttons);
    resize(DIALOG_WIDTH, DIALOG_HEIGHT);
}

void LeftOutDialog::showFiles(const QList<ItemReport> &files, QWidget *parent)
{
    auto *dialog = new LeftOutDialog(files, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
}
