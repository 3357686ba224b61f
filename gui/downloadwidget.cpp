/*
 * The download page. It leaves the work to a DownloadRun. The constructor lays out the fields and
 * the table, connects the run's signals and restores the last number and folder. startDownload()
 * hands both fields to the run and saves them only once the run accepts them. The run reports a
 * whole new set of rows through rowsReady, which showRows() rebuilds the table from, and a single
 * row's change through rowChanged, which showRow() applies in place, so table row i always shows
 * the run's row i.
 */
#include "gui/downloadwidget.h"

#include "base/resulttext.h"
#include "base/userstate.h"
#include "batch/download/downloadrun.h"
#include "batch/download/savedname.h"
#include "gui/boxrow.h"
#include "gui/folderfield.h"
#include "gui/noticebox.h"
#include "gui/objectname.h"
#include "gui/runcontrolbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

namespace {

const int NUMBER_EDIT_WIDTH = 120;
const int DIR_EDIT_WIDTH = 150;
const int PATH_COLUMN_WIDTH = 400;
// A width of 0 keeps the MD5 column out of sight while its text stays in the model.
const int MD5_COLUMN_WIDTH = 0;
// UserState keys holding the last number and folder the run accepted.
constexpr QLatin1String LAST_NUMBER("download/number");
constexpr QLatin1String LAST_FOLDER("download/folder");

} // namespace

// controls is built from run, which works because members are made in their declared order and run
// is declared before controls.
DownloadWidget::DownloadWidget(Api *api, SendPolicy *policy, OSSApi *ossApi, Database *database, QWidget *parent)
    : QWidget(parent)
    , numberLabel(new QLabel(tr("下载编号：")))
    , numberEdit(named(new QLineEdit, "numberEdit"))
    , dirLabel(new QLabel(tr("下载目录：")))
    , dirEdit(named(new QLineEdit, "dirEdit"))
    , browseButton(named(new QPushButton(tr("浏览...")), "browseButton"))
    , openButton(named(new QPushButton(tr("打开存储目录")), "openButton"))
    , startButton(named(new QPushButton(tr("开始下载")), "startButton"))
    , tableView(named(new QTableView, "tableView"))
    , model(new QStandardItemModel(0, ColumnCount, this))
    , run(named(new DownloadRun(api, ossApi, database, this), "downloadRun"))
    , controls(new RunControlBar(run))
{
    // The policy is set before any start can happen.
    run->setSendPolicy(policy);

    numberEdit->setFixedWidth(NUMBER_EDIT_WIDTH);
    dirEdit->setFixedWidth(DIR_EDIT_WIDTH);
    numberLabel->setBuddy(numberEdit);
    dirLabel->setBuddy(dirEdit);

    // The headers follow the Column enum's order, and showRows() fills the cells in that same
    // order.
    model->setHorizontalHeaderLabels({tr("分类"), tr("菜名"), tr("存储路径"), tr("MD5"), tr("状态"), tr("原因")});
    tableView->setModel(model);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setColumnWidth(PathColumn, PATH_COLUMN_WIDTH);
    tableView->setColumnWidth(Md5Column, MD5_COLUMN_WIDTH);

    numberEdit->setAccessibleName(tr("下载编号"));
    dirEdit->setAccessibleName(tr("下载目录"));
    tableView->setAccessibleName(tr("下载结果"));
    // A button's accessible name is its visible text.
    for (QPushButton *button : {browseButton, openButton, startButton})
        button->setAccessibleName(button->text());

    // The null entry is a stretch that pushes the open and start buttons to the right edge.
    stackPage(this, boxRow({numberLabel, numberEdit, dirLabel, dirEdit, browseButton, nullptr, openButton, startButton}),
              {tableView, controls});

    connect(browseButton, &QPushButton::clicked, this, &DownloadWidget::selectDir);
    connect(openButton, &QPushButton::clicked, this, &DownloadWidget::clickOpenButton);
    connect(startButton, &QPushButton::clicked, this, &DownloadWidget::startDownload);
    // Enter in the number field starts the download as the button does; startDownload() ignores it
    // while a run is going, so pressing both cannot start two runs.
    connect(numberEdit, &QLineEdit::returnPressed, this, &DownloadWidget::startDownload);
    // The site's answer goes into the folder the field names when it arrives.
    connect(dirEdit, &QLineEdit::textChanged, run, &DownloadRun::setFolder);
    connect(run, &DownloadRun::rowsReady, this, &DownloadWidget::showRows);
    connect(run, &DownloadRun::rowChanged, this, &DownloadWidget::showRow);
    connect(run, &DownloadRun::logLine, controls, &RunControlBar::setStatus);
    connect(run, &DownloadRun::notice, controls, &RunControlBar::setStatus);
    connect(run, &DownloadRun::folderRefused, this, [](const QString &message) { NoticeBox::show(message); });
    controls->setStartButton(startButton, {});
    // The saved values are restored after the connections, so the textChanged from setting dirEdit
    // already gives the run its folder.
    numberEdit->setText(UserState::value(LAST_NUMBER).toString());
    dirEdit->setText(UserState::value(LAST_FOLDER).toString());
    // Worked out each time an export name is asked for, from the run's number at that moment.
    controls->setExportName([this]() -> QString {
        // Behind the number, as a name every file system takes; a number that
        // can be no name is left out.
        const QString plain = tr("下载结果.csv");
        const QString name = savedName(run->number(), plain);
        // savedName() gives an empty text for a number that cannot be a file name, and the plain
        // name is used then.
        return name.isEmpty() ? plain : name;
    });
}

DownloadWidget::~DownloadWidget() = default;

void DownloadWidget::selectDir()
{
    chooseFolder(this, dirEdit, tr("请选择下载目录"));
}

void DownloadWidget::startDownload()
{
    // A start while the run is going is dropped without a notice.
    if (run->isRunning())
        return;
    // start() returns a text describing the problem, which is empty when it accepts the number and
    // folder.
    const QString problem = run->start(numberEdit->text(), dirEdit->text());
    if (!problem.isEmpty()) {
        NoticeBox::show(problem);
        return;
    }
    // Saved only after the run accepts them, so a refused number never replaces the last good one.
    UserState::setValue(LAST_NUMBER, numberEdit->text());
    UserState::setValue(LAST_FOLDER, dirEdit->text());
    controls->setStatus(run->progressText());
}

void DownloadWidget::showRows()
{
    // Every row is cleared and rebuilt from the run, so nothing from an earlier run stays behind.
    model->removeRows(0, model->rowCount());
    for (int i = 0; i < run->rowCount(); ++i) {
        const DownloadRow &row = run->row(i);
        QList<QStandardItem *> items;
        for (const QString &text :
             {row.category, row.name, row.path, row.md5, shownStatus(statusText(row.status)), shownReason(row.reason)}) {
            auto *item = new QStandardItem(text);
            item->setEditable(false);
            items.append(item);
        }
        items.at(StatusColumn)->setToolTip(shownReason(row.reason));
        model->appendRow(items);
    }
    controls->requestRefresh();
}

void DownloadWidget::showRow(int row)
{
    QStandardItem *item = model->item(row, StatusColumn);
    QStandardItem *reasonItem = model->item(row, ReasonColumn);
    // A rowChanged for a row the table does not have yet, or one the run no longer has, is
    // ignored; before showRows() has run, for example, the model has no rows and item is null.
    if (!item || !reasonItem || row >= run->rowCount())
        return;
    const DownloadRow &data = run->row(row);
    item->setText(shownStatus(statusText(data.status)));
    item->setToolTip(shownReason(data.reason));
    reasonItem->setText(shownReason(data.reason));
}

void DownloadWidget::clickOpenButton()
{
    openFolder(dirEdit->text());
    qDebug() << "clickOpenButton";
}
