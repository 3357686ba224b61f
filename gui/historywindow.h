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

// 历史记录: the history a page at a time, newest first, filtered; thumbnails
// made off the event loop; the chosen row's folder opened, or its day's failed
// uploads handed to a new run.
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
