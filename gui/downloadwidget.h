#pragma once

#include <QWidget>

class Api;
class Database;
class DownloadRun;
class OSSApi;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class RunControlBar;
class SendPolicy;

// The batch download page: a download number and a folder in, the download
// run's rows, one per picture, with their outcomes and the run's status line out.
class DownloadWidget : public QWidget
{
    Q_OBJECT

public:
    // A failed row's reason stands in a column of its own, so that it can be
    // read without the export (and by a screen reader).
    enum Column { CategoryColumn, NameColumn, PathColumn, Md5Column, StatusColumn, ReasonColumn, ColumnCount };

    // The page's run sends as policy lets it, under its session's login.
    DownloadWidget(Api *api, SendPolicy *policy, OSSApi *ossApi, Database *database, QWidget *parent = nullptr);
    ~DownloadWidget() override;

    DownloadRun *downloadRun() const { return run; }

public Q_SLOTS:
    void selectDir();
    void startDownload();
    void clickOpenButton();

private:
    void showRows();
    void showRow(int row);

    QLabel *numberLabel;
    QLineEdit *numberEdit;
    QLabel *dirLabel;
    QLineEdit *dirEdit;
    QPushButton *browseButton;
    QPushButton *openButton;
    QPushButton *startButton;
    QTableView *tableView;
    QStandardItemModel *model;
    DownloadRun *run;
    RunControlBar *controls;
};
