#pragma once

#include <QStringList>
#include <QWidget>

class Api;
class Database;
class OSSApi;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class RunControlBar;
class SendPolicy;
class UploadRun;

// The batch-upload page: picks a folder, starts the upload run and shows what
// it reports: the log, the counters (also the dynamic properties "total",
// "exists", "error", "success"), the status line and, on demand, the left out.
class Upload2Widget : public QWidget
{
    Q_OBJECT

public:
    // The page's run sends as policy lets it, under its session's login.
    Upload2Widget(Api *api, SendPolicy *policy, OSSApi *ossApi, Database *database, QWidget *parent = nullptr);
    ~Upload2Widget() override;

    UploadRun *uploadRun() const { return run; }
    // Starts watching the folder the member watched last (remembered when a
    // watch starts). False when there is none, or it is gone.
    bool resumeWatch();
    static QString rememberedWatchFolder();

public Q_SLOTS:
    void clickScan();
    void clickUpload();
    // Uploads the given files (the history's failed ones of a day), unless a
    // run is under way.
    void uploadFiles(const QStringList &paths);

private:
    void appendLog(const QString &line);
    void refresh();

    QLineEdit *folderEdit;
    QPushButton *browseButton;
    QPushButton *startButton;
    QCheckBox *recheckBox;
    QCheckBox *watchBox;
    QPushButton *leftOutButton;
    QLabel *infoLabel;
    QPlainTextEdit *logView;
    UploadRun *run;
    RunControlBar *controls;
    QStringList pendingLines; // written since the log view was last brought up to date
    QString watchedFolder;
    bool logStarted = false;
    bool folderChosen = false;
};
