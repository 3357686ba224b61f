#pragma once

#include <QDialog>

class Autostart;
class LanguageRow;
class NetworkSetup;
class NotificationPolicy;
class QCheckBox;
class QVBoxLayout;

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSpinBox;
class ScheduleTable;
class SendPolicy;

// The member's network settings: the proxy (the system's, none, or one of
// their own), the upload and download limits in KB/s (0: none) and, with a
// send policy, the timetable of limits and the pause on metered connections.
// Shows what NetworkSetup and the policy hold; on OK they are used at once
// and remembered for this member (UserState), the proxy's password never. A
// malformed timetable entry is named in a box and the dialog stays open.
// Below them the interface's language, used from the next start.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(NetworkSetup &network, SendPolicy *policy = nullptr, QWidget *parent = nullptr);

    // Adds the desktop's options: notifications, and (with autostart) the
    // start at login that goes on watching the last folder.
    void addDesktopOptions(NotificationPolicy *policy, Autostart *autostart);

    void accept() override;

private:
    void addScheduleOptions();
    void updateEnabled();

    NetworkSetup &network;
    QButtonGroup *modes;
    QComboBox *typeBox;
    QLineEdit *hostEdit;
    QSpinBox *portBox;
    QLineEdit *userEdit;
    QSpinBox *uploadBox;
    QSpinBox *downloadBox;
    LanguageRow *languageRow;
    QVBoxLayout *layout;
    SendPolicy *sendPolicy;
    ScheduleTable *scheduleTable = nullptr;
    QCheckBox *meteredBox = nullptr;
    NotificationPolicy *policy = nullptr;
    Autostart *autostart = nullptr;
    QCheckBox *notifyBox = nullptr;
    QCheckBox *autostartBox = nullptr;
};
