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

// The member's settings: proxy, limits, timetable, metered pause and language.
// On OK NetworkSetup and the send policy use them at once and UserState keeps
// them, the proxy's password never; a malformed timetable keeps the dialog open.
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
