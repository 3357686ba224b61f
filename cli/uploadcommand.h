#pragma once

#include "cli/runcommand.h"

class UploadRun;

// zamtu-batch upload FOLDER: uploads every picture of the folder that meets
// the site's rules, with the first remembered account.
class UploadCommand : public RunCommand
{
    Q_OBJECT

public:
    UploadCommand(Terminal *terminal, Database *database, NetworkSetup &network, const QString &folder, QObject *parent = nullptr);

    // Reads every picture, cache or not.
    void setRehash(bool rehash);
    // Probes the pictures registered before too.
    void setRecheck(bool recheck);
    // Logs in to nobody and sends nothing: says what a run would do.
    void setDryRun(bool dryRun) { this->dryRun = dryRun; }
    // Goes on watching the folder once it has been walked, until Ctrl+C.
    void setWatch(bool watch);

protected:
    bool waitsForLogin() const override;
    void begin() override;
    QString argumentProblem() const override;
    void startRun() override;
    bool runFailed() const override;

private:
    UploadRun *run;
    QString folder;
    bool dryRun = false;
    bool watch = false;
};
