#pragma once

#include "batch/sendpolicy.h"

#include <QObject>
#include <QString>
#include <QTimer>

class BatchRun;
class NotificationPolicy;
class RunSpeed;
class Session;
class UploadRun;

// What the program does while nobody looks at its window, told in a few words
// for the tray: a state, the status line, and the notices worth a notification
// (through NotificationPolicy). The tray's pause of both runs goes through it.
class RunMonitor : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,
        Working,
        Paused,    // by the member, or a run waits for the connection or the timetable
        SignedOut, // no login, or a lapsed one: runs wait for it
        Trouble,   // something failed since the member last looked
    };
    // What a notice is about: failed pictures are shown when it is clicked.
    enum class Topic { Uploaded, Failed, LoginLost, FolderGone, VersionNeeded, ServiceDown, Metered };

    // How often what has come due (a held summary, an outage) is looked at.
    static constexpr int DUE_CHECK_MS = 10 * 1000;

    RunMonitor(UploadRun *upload, BatchRun *download, SendPolicy *sending, NotificationPolicy *policy,
               QObject *parent = nullptr);
    ~RunMonitor() override;

    State state() const;
    QString toolTip() const;
    // A run is under way, or a watch.
    bool isBusy() const;
    bool isUploading() const;
    bool isDownloading() const;
    // The member's pause, which holds every run under way and the next ones started.
    bool isPaused() const;
    void pause(SendPolicy::PauseLength length);
    void resume();
    // The upload folder of the current or last run, absolute; empty before any.
    QString uploadFolder() const;
    // The member has looked at the window: failures so far are known.
    void looked();
    // Tells text through the policy; a failure's notice also means trouble.
    void tell(const QString &text, Topic topic);

Q_SIGNALS:
    // The state or the tooltip changed.
    void changed();
    // A notice the policy let through.
    void notify(const QString &text, RunMonitor::Topic topic);

private:
    struct Seen
    {
        int succeeded = 0;
        int failed = 0;
    };
    void follow(BatchRun *run, Seen *seen, int *newFailures);
    void counted(BatchRun *run, Seen *seen, int *newFailures, bool isUpload);
    void settle();
    void tellDue();
    void troubled();
    // The policy's answer changed: a metered connection that now holds a run is told once.
    void sendingChanged();

    UploadRun *upload;
    BatchRun *download;
    SendPolicy *sending;
    Session *session;
    NotificationPolicy *policy;
    RunSpeed *uploadSpeed;
    RunSpeed *downloadSpeed;
    QTimer dueTimer;
    Seen uploadSeen;
    Seen downloadSeen;
    int uploadFailures = 0;   // failed since the last notice of them
    int downloadFailures = 0;
    bool settledTold = true;  // nothing new since the watch's work last settled
    bool trouble = false;
    bool meteredTold = false; // told for the metered spell under way
};
