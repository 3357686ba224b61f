#include "cli/uploadcommand.h"

#include "batch/upload/uploadrun.h"

#include <QFileInfo>

UploadCommand::UploadCommand(Terminal *terminal, const QString &folder, QObject *parent)
    : RunCommand(terminal, parent)
    , run(new UploadRun(api, ossApi))
    , folder(folder)
{
    drive(std::unique_ptr<BatchRun>(run));
}

QString UploadCommand::argumentProblem() const
{
    return QFileInfo(folder).isDir() ? QString() : QStringLiteral("上传目录不存在：") + folder;
}

QString UploadCommand::startRun()
{
    const QString problem = argumentProblem();
    if (problem.isEmpty())
        run->start(folder);
    return problem;
}
