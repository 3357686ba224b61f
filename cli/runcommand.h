#pragma once

#include "cli/command.h"

#include <memory>

class BatchRun;
class RunSpeed;

// A command that logs in with the first remembered account and drives a batch
// run, printing its items, progress, notices and summary; each job's command
// only makes the run and starts it.
class RunCommand : public Command
{
    Q_OBJECT

public:
    ~RunCommand() override;

    // Writes the results as CSV to path once the run is over, as the page's
    // export does.
    void setReportFile(const QString &path) { reportFile = path; }

protected:
    RunCommand(Terminal *terminal, Database *database, NetworkSetup &network, QObject *parent = nullptr);

    // The run this command drives, made by the job's command in its constructor.
    void drive(std::unique_ptr<BatchRun> run);

    // Why the command's arguments will not do, or an empty text.
    virtual QString argumentProblem() const = 0;
    // Starts the run once logged in; one that cannot start ends the command
    // (usageError, busyError).
    virtual void startRun() = 0;
    // Once the run is over: whether it counts as failed for the exit code.
    virtual bool runFailed() const;

    void begin() override;
    void loggedIn(const QString &username) override;
    bool stopWork() override;

private:
    void itemFinished(int index);
    void showProgress();
    // Says why the run waits, when it is for the connection or the timetable
    // (a lapsed login has a notice of its own).
    void tellHold();
    void runFinished();

    void writeReport();

    std::unique_ptr<BatchRun> run;
    RunSpeed *speed = nullptr;
    QString reportFile;
};
