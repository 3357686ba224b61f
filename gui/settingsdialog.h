#pragma once

#include <QDialog>

class NetworkSetup;

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSpinBox;

// The member's network settings: the proxy (the system's, none, or one of
// their own) and the upload and download limits in KB/s (0: none). Shows
// what NetworkSetup holds; on OK they are used at once and remembered for
// this member (UserState), the proxy's password never.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(NetworkSetup &network, QWidget *parent = nullptr);

    void accept() override;

private:
    void updateEnabled();

    NetworkSetup &network;
    QButtonGroup *modes;
    QComboBox *typeBox;
    QLineEdit *hostEdit;
    QSpinBox *portBox;
    QLineEdit *userEdit;
    QSpinBox *uploadBox;
    QSpinBox *downloadBox;
};
