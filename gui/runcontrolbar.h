#pragma once

#include <QWidget>

#include <functional>

class BatchRun;
class QLabel;
class QProgressBar;
class QPushButton;
class RunSpeed;
class Throttle;

// The status line under a page, for either job's run: progress bar, text and
// the stop, retry and export buttons. It refreshes at most a few times a
// second, and the page hangs its own parts onto the same refresh.
class RunControlBar : public QWidget
{
    Q_OBJECT

public:
    explicit RunControlBar(BatchRun *run, QWidget *parent = nullptr);
    ~RunControlBar() override;

    // The page's start button: it can be pressed while no run is in progress
    // and canStart says so.
    void setStartButton(QPushButton *button, std::function<bool()> canStart);
    // The file name the export dialog suggests.
    void setExportName(std::function<QString()> name);

    // Shown at once, or once the run goes on while it waits.
    void setStatus(const QString &text);
    // Something shown has changed: bring it on screen soon.
    void requestRefresh();
    void updateButtons();

Q_SIGNALS:
    // The screen is being brought up to date: the page updates its own parts.
    void refreshing();
    // The run is over; emitted before its summary is shown.
    void runEnded(const QString &summary);

private:
    void refresh();
    void showSpeed();
    void runFinished();
    void clickStop();
    void clickRetry();
    void clickExport();
    void pauseChanged();

    BatchRun *run;
    QProgressBar *progressBar;
    QLabel *statusLabel;
    QLabel *speedLabel;
    QPushButton *stopButton;
    QPushButton *retryButton;
    QPushButton *exportButton;
    QPushButton *startButton = nullptr;
    std::function<bool()> canStart;
    std::function<QString()> exportName;
    Throttle *throttle;
    RunSpeed *speed;
    bool waiting = false;      // the status line says why the run waits
    QString statusBeforeWait; // what it says once the run goes on
};
