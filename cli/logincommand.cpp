#include "cli/logincommand.h"

#include "cli/terminal.h"

LoginCommand::LoginCommand(Terminal *terminal, Database *database, NetworkSetup &network, const QString &username,
                           const QString &password, QObject *parent)
    : Command(terminal, database, network, parent)
    , username(username)
    , password(password)
{
}

void LoginCommand::begin()
{
    logIn(username, password);
}

void LoginCommand::loggedIn(const QString &name)
{
    terminal->printResult(QStringLiteral("登录成功：") + name);
    finish();
}
