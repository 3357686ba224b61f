#pragma once

#include <QWidget>

#include <functional>

class BatchRun;
class QLabel;
class QProgressBar;
class QPushButton;
class RunSpeed;
class Throttle;

// The status line under a page's work area, for either job's run: a progress
// bar, a line of text, and the buttons to stop the run, retry what failed and
// export the results. The bar is busy while the run is still searching, then
// shows finished items out of the total, full exactly when the run is over.
// What changes with every item is brought on screen at most a few times a
// second; the page hangs its own parts onto the same refresh. While the run's
// bytes move, the rate, the time left and any limit stand beside the text.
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
