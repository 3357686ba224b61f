#pragma once

#include <QMainWindow>
#include <QPointer>

class Api;
class Autostart;
class NotificationPolicy;
class Database;
class NetworkSetup;
class DownloadWidget;
class HistoryQuery;
class HistoryWindow;
class OSSApi;
class QAction;
class QTabWidget;
class SendPolicy;
class Upload2Widget;

// The frame a logged-in member works in: a switch-account toolbar above the
// upload and download pages. It owns its tab widget and both pages, not the
// clients it hands to them.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Each page makes a storage client of its own, so that each measures its own
    // transfers; history must outlive the window.
    MainWindow(Api *api, SendPolicy *policy, Database *database, const HistoryQuery &history, NetworkSetup &network,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    Upload2Widget *uploadPage() const { return uploadWidget; }
    DownloadWidget *downloadPage() const { return downloadWidget; }
    void showUploadPage();
    // The settings dialog also offers notifications and the start at login.
    void setDesktopOptions(NotificationPolicy *policy, Autostart *autostart);

Q_SIGNALS:
    void changeUser();

public Q_SLOTS:
    void clickAction(QAction *action);

private:
    void showHistory();

    NetworkSetup &network;
    SendPolicy *sendPolicy;
    const HistoryQuery &history;
    QPointer<HistoryWindow> historyWindow;
    OSSApi *uploadClient;
    OSSApi *downloadClient;
    QTabWidget *tabWidget;
    Upload2Widget *uploadWidget;
    DownloadWidget *downloadWidget;
    NotificationPolicy *policy = nullptr;
    Autostart *autostart = nullptr;
};
