#include "cli/uploadcommand.h"

#include "api/session.h"
#include "batch/batchlimits.h"
#include "batch/upload/uploadrun.h"

#include <QFileInfo>

UploadCommand::UploadCommand(Terminal *terminal, Database *database, NetworkSetup &network, const QString &folder, QObject *parent)
    : RunCommand(terminal, database, network, parent)
    , run(new UploadRun(api, ossApi, database))
    , folder(folder)
{
    drive(std::unique_ptr<BatchRun>(run));
}

void UploadCommand::setRehash(bool rehash)
{
    run->setRehash(rehash);
}

void UploadCommand::setRecheck(bool recheck)
{
    run->setRecheck(recheck);
}

void UploadCommand::setWatch(bool watch)
{
    this->watch = watch;
    run->setWatch(watch);
    status.interruptExpected = watch;
    // A login in another terminal is how a member brings a lapsed watch back.
    if (watch)
        session->watchCredential(CREDENTIAL_CHECK_MS);
}

bool UploadCommand::waitsForLogin() const
{
    return watch;
}

bool UploadCommand::runFailed() const
{
    // Ctrl+C is how a watch ends: pictures it stops on the way are no failure.
    if (watch)
        return run->counters().failed > 0 || run->lostFolder();
    return RunCommand::runFailed();
}

void UploadCommand::begin()
{
    if (!dryRun) {
        RunCommand::begin();
        return;
    }
    // What is registered is known per account: the one a run would log in with.
    run->setDryRun(true, rememberedAccount().value_or(QString()));
    startRun();
}

QString UploadCommand::argumentProblem() const
{
    return QFileInfo(folder).isDir() ? QString() : tr("上传目录不存在：%1").arg(folder);
}

void UploadCommand::startRun()
{
    // The folder may have gone while the login was under way.
    const QString problem = argumentProblem();
    if (!problem.isEmpty()) {
        usageError(problem);
        return;
    }
    const QString refusal = run->start(folder);
    if (!refusal.isEmpty())
        busyError(refusal);
}
