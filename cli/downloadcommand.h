#pragma once

#include "cli/runcommand.h"

class DownloadRun;

// zamtu-batch download NUMBER FOLDER: downloads the number's spreadsheet and
// pictures into the folder, with the first remembered account.
class DownloadCommand : public RunCommand
{
    Q_OBJECT

public:
    DownloadCommand(Terminal *terminal, Database *database, NetworkSetup &network, const QString &number, const QString &folder,
                    QObject *parent = nullptr);

protected:
    QString argumentProblem() const override;
    void startRun() override;

private:
    void numberFailed(const QString &message);
    void folderRefused(const QString &message);

    DownloadRun *run;
    QString number;
    QString folder;
};
