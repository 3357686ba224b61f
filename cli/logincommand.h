#pragma once

#include "cli/command.h"

// zamtu-batch login USER: logs in and, on success, remembers the account, as
// the login page does.
class LoginCommand : public Command
{
    Q_OBJECT

public:
    LoginCommand(Terminal *terminal, Database *database, NetworkSetup &network, const QString &username, const QString &password,
                 QObject *parent = nullptr);

protected:
    void begin() override;
    void loggedIn(const QString &username) override;

private:
    QString username;
    QString password;
};
