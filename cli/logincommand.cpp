#include "cli/logincommand.h"

#include "batch/accountlogin.h"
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
    // The digest may still be on its way to the keychain when the site's
    // answer has been told: the command ends once it is stored.
    connect(accountLogin, &AccountLogin::rememberDone, this, &LoginCommand::finish);
    logIn(username, password);
}

void LoginCommand::loggedIn(const QString &name)
{
    terminal->printResult(tr("登录成功：%1").arg(name));
}
