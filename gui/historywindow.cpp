/*
 * Shows the history a page at a time. search() counts the entries the filters pick and works out
 * the number of pages; showPage() clamps the page number, fetches that page into rows, fills the
 * table and starts its thumbnails. Both calls read the filter widgets afresh through filter().
 * Thumbnails are made on the global thread pool through a QPromise, and the thumbnails watcher
 * hands each result back by its index, which is the table row, because one result is added per
 * row. The row buttons act on rows at the table's current row.
 */
#include "gui/historywindow.h"

#include "base/resulttext.h"
#include "batch/download/downloadrun.h"
#include "gui/folderfield.h"
#include "gui/objectname.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPromise>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>

namespace {

const int PAGE_ROWS = 100;
// Thumbnail edge in pixels; the row height is this plus 4.
const int THUMBNAIL_PX = 48;
const int WINDOW_WIDTH = 960;
const int WINDOW_HEIGHT = 640;
// The days the window looks back when it opens.
const int DAYS_SHOWN = 7;
constexpr QLatin1String TIME_FORMAT("yyyy-MM-dd HH:mm:ss");

// The header labels and the cells showPage() builds both follow this order; COLUMNS is the count.
enum Column { Thumbnail, Time, Job, Name, Folder, Size, Status, Reason, NextTry, COLUMNS };

// The status filter: its entries, and what each asks for.
enum class StatusChoice { Any, Failed, Text };

// The status filter's entries hold the status as the history keeps it here.
const int KEPT_STATUS_ROLE = Qt::UserRole + 1;

// A picture's thumbnail, decoded at its small size: a large picture is never
// decoded whole. A null image when it cannot be read.
QImage thumbnailOf(const QString &path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    // An image whose size cannot be read beforehand is decoded at full size. A 4000×3000 picture
    // is decoded straight to 48×36.
    if (size.isValid())
        reader.setScaledSize(size.scaled(THUMBNAIL_PX, THUMBNAIL_PX, Qt::KeepAspectRatio));
    return reader.read();
}

QString sizeText(qint64 bytes)
{
    // One decimal place, using 1024-based units: 1536 bytes reads as 1.5 KB in an English locale.
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

// The from date is today minus 6 days, so the 7 days shown include today.
HistoryWindow::HistoryWindow(const HistoryQuery &history, QWidget *parent)
    : QDialog(parent)
    , history(history)
    , jobBox(named(new QComboBox, "historyJob"))
    , statusBox(named(new QComboBox, "historyStatus"))
    , fromEdit(named(new QDateEdit(QDate::currentDate().addDays(1 - DAYS_SHOWN)), "historyFrom"))
    , toEdit(named(new QDateEdit(QDate::currentDate()), "historyTo"))
    , textEdit(named(new QLineEdit, "historyText"))
    , table(named(new QTableWidget(0, COLUMNS), "historyTable"))
    , pageLabel(named(new QLabel, "historyPage"))
    , previousButton(named(new QPushButton(tr("上一页")), "historyPrevious"))
    , nextButton(named(new QPushButton(tr("下一页")), "historyNext"))
    , openFolderButton(named(new QPushButton(tr("打开所在文件夹")), "historyOpenFolder"))
    , retryButton(named(new QPushButton(tr("重试当天失败的上传")), "historyRetry"))
{
    setWindowTitle(tr("历史记录"));
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    // filter() reads these entries by index: 0 is everything, 1 is uploads, 2 is downloads.
    jobBox->addItems({tr("全部任务"), tr("上传"), tr("下载")});
    // The default data role holds the StatusChoice as an int.
    statusBox->addItem(tr("全部状态"), int(StatusChoice::Any));
    statusBox->addItem(tr("失败"), int(StatusChoice::Failed));
    const QStringList texts = HistoryQuery::statusTexts();
    for (const QString &text : texts) {
        statusBox->addItem(shownStatus(text), int(StatusChoice::Text));
        // Each status entry shows the translated text but keeps the status as the history stores
        // it under KEPT_STATUS_ROLE, because the default role already holds the choice.
        statusBox->setItemData(statusBox->count() - 1, text, KEPT_STATUS_ROLE);
    }
    for (QDateEdit *edit : {fromEdit, toEdit}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    textEdit->setPlaceholderText(tr("名称"));
    auto *searchButton = named(new QPushButton(tr("查询")), "historySearch");

    table->setHorizontalHeaderLabels({tr("缩略图"), tr("时间"), tr("任务"), tr("名称"), tr("文件夹"), tr("大小"),
                                      tr("状态"), tr("原因"), tr("下次尝试")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setIconSize(QSize(THUMBNAIL_PX, THUMBNAIL_PX));
    table->verticalHeader()->setDefaultSectionSize(THUMBNAIL_PX + 4);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);

    auto *filters = new QHBoxLayout;
    filters->addWidget(jobBox);
    filters->addWidget(statusBox);
    filters->addWidget(fromEdit);
    filters->addWidget(new QLabel(tr("至")));
    filters->addWidget(toEdit);
    filters->addWidget(textEdit, 1);
    filters->addWidget(searchButton);
    auto *actions = new QHBoxLayout;
    actions->addWidget(openFolderButton);
    actions->addWidget(retryButton);
    actions->addStretch(1);
    actions->addWidget(previousButton);
    actions->addWidget(pageLabel);
    actions->addWidget(nextButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table, 1);
    layout->addLayout(actions);

    connect(searchButton, &QPushButton::clicked, this, &HistoryWindow::search);
    connect(textEdit, &QLineEdit::returnPressed, this, &HistoryWindow::search);
    // showPage() clamps the number, and the buttons are greyed at either end.
    connect(previousButton, &QPushButton::clicked, this, [this] { showPage(page - 1); });
    connect(nextButton, &QPushButton::clicked, this, [this] { showPage(page + 1); });
    connect(openFolderButton, &QPushButton::clicked, this, &HistoryWindow::openSelectedFolder);
    connect(retryButton, &QPushButton::clicked, this, &HistoryWindow::retrySelectedDay);
    connect(table, &QTableWidget::itemSelectionChanged, this, &HistoryWindow::updateButtons);
    // resultReadyAt's index is the table row, since one result is added per row.
    connect(&thumbnails, &QFutureWatcher<QImage>::resultReadyAt, this, &HistoryWindow::thumbnailReady);
    // Called last, once the table and the watcher are connected.
    search();
}

HistoryWindow::~HistoryWindow()
{
    // The thumbnails still to make are not made; one under way is waited for.
    thumbnails.cancel();
    thumbnails.waitForFinished();
}

HistoryFilter HistoryWindow::filter() const
{
    HistoryFilter filter;
    // Index 0 keeps both kinds of job, 1 keeps uploads only, 2 keeps downloads only.
    filter.uploads = jobBox->currentIndex() != 2;
    filter.downloads = jobBox->currentIndex() != 1;
    switch (StatusChoice(statusBox->currentData().toInt())) {
    case StatusChoice::Any:
        break;
    case StatusChoice::Failed:
        filter.failedOnly = true;
        break;
    case StatusChoice::Text:
        filter.status = statusBox->currentData(KEPT_STATUS_ROLE).toString();
        break;
    }
    // From the start of the from day up to the start of the day after the to day, so the whole of
    // the to day is inside: from and to both on the 5th give midnight of the 5th to midnight of
    // the 6th.
    filter.sinceMs = fromEdit->date().startOfDay().toMSecsSinceEpoch();
    filter.untilMs = toEdit->date().addDays(1).startOfDay().toMSecsSinceEpoch();
    filter.text = textEdit->text().trimmed();
    return filter;
}

void HistoryWindow::search()
{
    const int count = history.count(filter());
    // Rounded up and never below 1: 0 entries give 1 page, 100 give 1, and 101 give 2.
    pages = qMax(1, (count + PAGE_ROWS - 1) / PAGE_ROWS);
    showPage(0);
}

void HistoryWindow::showPage(int wanted)
{
    // An out-of-range request is clamped to the first or last page.
    page = qBound(0, wanted, pages - 1);
    rows = history.page(filter(), page * PAGE_ROWS, PAGE_ROWS);
    // The old page's thumbnails are cancelled; the worker stops at its next check.
    thumbnails.cancel();
    table->clearContents();
    table->setRowCount(int(rows.size()));
    QStringList onDisk;
    for (int row = 0; row < rows.size(); ++row) {
        const HistoryEntry &entry = rows.at(row);
        const QFileInfo file(entry.path);
        // A row whose file is missing still gets an empty path in onDisk, so that the path at
        // index i stays the one for row i.
        const bool there = !entry.path.isEmpty() && file.isFile();
        onDisk.append(there ? entry.path : QString());
        const QStringList cells{
            QString(),
            QDateTime::fromMSecsSinceEpoch(entry.timeMs).toString(TIME_FORMAT),
            entry.job == HistoryJob::Upload ? tr("上传") : tr("下载"),
            entry.job == HistoryJob::Upload ? file.fileName() : entry.subject,
            entry.path.isEmpty() ? QString() : QDir::toNativeSeparators(file.absolutePath()),
            there ? sizeText(file.size()) : QString(),
            shownStatus(entry.status),
            shownReason(entry.reason),
            entry.nextTryMs > 0 ? QDateTime::fromMSecsSinceEpoch(entry.nextTryMs).toString(TIME_FORMAT) : QString(),
        };
        for (int column = 0; column < COLUMNS; ++column)
            table->setItem(row, column, new QTableWidgetItem(cells.at(column)));
        // A download shows the name the site gave; where the site's name
        // could not be a file name as it was, the one it was saved under.
        if (entry.job == HistoryJob::Download && !entry.path.isEmpty()
            && DownloadRun::savedSubject(entry.path) != entry.subject)
            table->item(row, Name)->setToolTip(tr("保存为：%1").arg(file.fileName()));
    }
    pageLabel->setText(tr("第 %1/%2 页").arg(page + 1).arg(pages));
    loadThumbnails(onDisk);
    updateButtons();
}

void HistoryWindow::loadThumbnails(const QStringList &paths)
{
    // Shared with the worker, so the promise lives until the worker is done even if the watcher
    // has moved on.
    auto promise = std::make_shared<QPromise<QImage>>();
    thumbnails.setFuture(promise->future());
    // The promise is started before the worker is queued, so the watcher sees it as running from
    // the start.
    promise->start();
    QThreadPool::globalInstance()->start([promise, paths] {
        for (const QString &path : paths) {
            if (promise->isCanceled())
                break;
            // One result for each path, with a null image where there is no file, so that result i
            // belongs to row i.
            promise->addResult(path.isEmpty() ? QImage() : thumbnailOf(path));
        }
        // Finished even after a cancel, so waitForFinished() in the destructor returns.
        promise->finish();
    });
}

void HistoryWindow::thumbnailReady(int row)
{
    const QImage image = thumbnails.resultAt(row);
    // Guards against a result arriving after the table has shrunk. Every cell was given an item,
    // so the thumbnail cell exists; a null image leaves it blank.
    if (row < table->rowCount() && !image.isNull())
        table->item(row, Thumbnail)->setIcon(QIcon(QPixmap::fromImage(image)));
}

void HistoryWindow::openSelectedFolder()
{
    const int row = table->currentRow();
    // The folder is opened from the path the history keeps, even if the file itself has gone.
    if (row >= 0 && row < rows.size() && !rows.at(row).path.isEmpty())
        openFolder(QFileInfo(rows.at(row).path).absolutePath());
}

void HistoryWindow::retrySelectedDay()
{
    const int row = table->currentRow();
    if (row < 0 || row >= rows.size())
        return;
    // The day is the row's time in local time; the paths for it come from the history, and an
    // empty list emits nothing.
    const QDate day = QDateTime::fromMSecsSinceEpoch(rows.at(row).timeMs).date();
    const QStringList paths = history.failedUploadsOf(day);
    if (!paths.isEmpty())
        Q_EMIT retryUploads(paths);
}

void HistoryWindow::updateButtons()
{
    const int row = table->currentRow();
    const bool chosen = row >= 0 && row < rows.size();
    // Open needs a path; retry needs a failed upload.
    openFolderButton->setEnabled(chosen && !rows.at(row).path.isEmpty());
    retryButton->setEnabled(chosen && rows.at(row).job == HistoryJob::Upload && rows.at(row).failed);
    // Previous and Next are greyed at the first and last page.
    previousButton->setEnabled(page > 0);
    nextButton->setEnabled(page + 1 < pages);
}
