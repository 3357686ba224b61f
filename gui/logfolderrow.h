#pragma once

#include <QGroupBox>
#include <QString>

// Where the log files are, for the settings dialog: the folder, and a button
// that opens it in the file manager (a member asking for help sends its files).
class LogFolderRow : public QGroupBox
{
    Q_OBJECT

public:
    explicit LogFolderRow(const QString &folder, QWidget *parent = nullptr);
};
