#include "cli/runcommand.h"

#include "base/csvfile.h"
#include "batch/batchrun.h"
#include "batch/runspeed.h"
#include "batch/sendpolicy.h"
#include "cli/reportline.h"
#include "cli/terminal.h"

RunCommand::RunCommand(Terminal *terminal, Database *database, NetworkSetup &network, QObject *parent)
    : Command(terminal, database, network, parent)
{
}

// The run calls off its requests through the clients: it goes before them.
RunCommand::~RunCommand() = default;

void RunCommand::drive(std::unique_ptr<BatchRun> driven)
{
    run = std::move(driven);
    run->setSendPolicy(policy);
    // Why the run waits, when it is for the connection or the timetable (a
    // lapsed login has a notice of its own).
    connect(run.get(), &BatchRun::pausedChanged, this, &RunCommand::tellHold);
    connect(run.get(), &BatchRun::runningChanged, this, &RunCommand::tellHold);
    connect(run.get(), &BatchRun::itemFinished, this, &RunCommand::itemFinished);
    connect(run.get(), &BatchRun::notice, terminal, &Terminal::printMessage);
    connect(run.get(), &BatchRun::progressChanged, this, &RunCommand::showProgress);
    connect(run.get(), &BatchRun::finished, this, &RunCommand::runFinished);
    speed = new RunSpeed(run.get(), this);
    connect(speed, &RunSpeed::tick, this, &RunCommand::showProgress);
}

void RunCommand::tellHold()
{
    const SendPolicy::Hold hold = run->sendPolicy()->hold();
    if (run->isRunning() && (hold == SendPolicy::Hold::Metered || hold == SendPolicy::Hold::Schedule))
        terminal->printMessage(run->sendPolicy()->holdText());
}

void RunCommand::begin()
{
    const QString problem = argumentProblem();
    if (problem.isEmpty())
        logInWithRememberedAccount();
    else
        usageError(problem);
}

void RunCommand::loggedIn(const QString &)
{
    expectSiteAnswer();
    startRun();
}

bool RunCommand::stopWork()
{
    if (!run->isRunning())
        return false;
    // The run ends at once and reports it: runFinished() follows.
    run->stop();
    return true;
}

void RunCommand::itemFinished(int index)
{
    terminal->printResult(reportLine(run->report(index)));
}

void RunCommand::showProgress()
{
    QString text = run->progressText();
    if (text.isEmpty())
        return;
    // Only while the run is under way: the last line is the count alone.
    const QString rate = speed->text();
    if (!rate.isEmpty())
        text = tr("%1，%2").arg(text, rate);
    terminal->setProgress(text);
}

void RunCommand::runFinished()
{
    if (isOver())
        return;
    showProgress();
    terminal->endProgress();
    terminal->printResult(run->summary());
    status.failures = runFailed();
    writeReport();
    finish();
}

bool RunCommand::runFailed() const
{
    return run->hasFailures();
}

void RunCommand::writeReport()
{
    if (reportFile.isEmpty())
        return;
    QString error;
    if (writeCsvFile(reportFile, run->resultRows(), &error))
        return;
    status.failures = true;
    terminal->printMessage(tr("导出失败：%1（%2）").arg(reportFile, error));
}
