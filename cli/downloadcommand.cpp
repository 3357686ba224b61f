/*
 * Runs the download sub-command: it wraps a DownloadRun, hands it to RunCommand to drive, and
 * turns the run's failures into exit-status flags and messages on standard error.
 */
#include "cli/downloadcommand.h"

#include "batch/download/downloadrun.h"
#include "cli/terminal.h"

DownloadCommand::DownloadCommand(Terminal *terminal, Database *database, NetworkSetup &network, const QString &number,
                                 const QString &folder, QObject *parent)
    : RunCommand(terminal, database, network, parent)
    , run(new DownloadRun(api, ossApi, database))
    , number(number)
    , folder(folder)
{
    connect(run, &DownloadRun::numberFailed, this, &DownloadCommand::numberFailed);
    connect(run, &DownloadRun::folderRefused, this, &DownloadCommand::folderRefused);
    // The run's signals are connected before drive() takes ownership; run stays a plain pointer
    // into the object drive() now holds.
    drive(std::unique_ptr<BatchRun>(run));
}

QString DownloadCommand::argumentProblem() const
{
    // Any problem folderProblem() finds is shown as the one message about a missing folder.
    return DownloadRun::folderProblem(folder).isEmpty() ? QString() : tr("下载目录不存在：%1").arg(folder);
}

void DownloadCommand::startRun()
{
    // The folder may have gone while the login was under way.
    const QString problem = argumentProblem();
    if (problem.isEmpty())
        run->start(number, folder);
    else
        usageError(problem);
}

void DownloadCommand::numberFailed(const QString &message)
{
    // Counts as EXIT_REFUSED, while folderRefused below counts as EXIT_USAGE.
    status.requestFailed = true;
    // A failure the site explained has been told in its words already.
    if (!siteExplained())
        terminal->printMessage(message);
}

void DownloadCommand::folderRefused(const QString &message)
{
    status.usageProblem = true;
    terminal->printMessage(message);
}
