#pragma once

#include "cli/runcommand.h"

class UploadRun;

// zamtu-batch upload FOLDER: uploads every picture of the folder that meets
// the site's rules, with the first remembered account.
class UploadCommand : public RunCommand
{
    Q_OBJECT

public:
    UploadCommand(Terminal *terminal, Database *database, const QString &folder, QObject *parent = nullptr);

    // Reads every picture, cache or not.
    void setRehash(bool rehash);

protected:
    QString argumentProblem() const override;
    void startRun() override;

private:
    UploadRun *run;
    QString folder;
};
