#pragma once

#include "batch/historyquery.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QStringList>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// 历史记录: the history a page at a time (only that page is held), newest
// first, filtered by job, status, date range and a text in the name; a small
// thumbnail of each picture still on disk, made off the event loop at its
// small size; the folder of the chosen row opened in the file manager; and
// the failed uploads of the chosen row's day handed to a new run.
class HistoryWindow : public QDialog
{
    Q_OBJECT

public:
    // history must outlive the window.
    explicit HistoryWindow(const HistoryQuery &history, QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // Shows the first page of what the filter picks.
    void search();

Q_SIGNALS:
    // The failed uploads of a day whose files are still there.
    void retryUploads(const QStringList &paths);

private:
    HistoryFilter filter() const;
    void showPage(int page);
    void loadThumbnails(const QStringList &paths);
    void thumbnailReady(int row);
    void openSelectedFolder();
    void retrySelectedDay();
    void updateButtons();

    const HistoryQuery &history;
    QComboBox *jobBox;
    QComboBox *statusBox;
    QDateEdit *fromEdit;
    QDateEdit *toEdit;
    QLineEdit *textEdit;
    QTableWidget *table;
    QLabel *pageLabel;
    QPushButton *previousButton;
    QPushButton *nextButton;
    QPushButton *openFolderButton;
    QPushButton *retryButton;
    QList<HistoryEntry> rows; // of the page shown
    int page = 0;
    int pages = 1;
    QFutureWatcher<QImage> thumbnails;
};
