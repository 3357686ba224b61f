#pragma once

#include "api/sitemessage.h"
#include "cli/exitstatus.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class AccountLogin;
class Api;
class CredentialStore;
class Database;
class MeteredNetwork;
class NetworkSetup;
class OSSApi;
class SendPolicy;
class Session;
class Terminal;
struct TransferOutcome;

// One sub-command: execute() runs it to its end on an event loop of its own
// and returns its exit code (ExitStatus). Holds what all share: the clients,
// the login, and the site's messages, each told once on standard error.
class Command : public QObject
{
    Q_OBJECT

public:
    // database must outlive the command.
    Command(Terminal *terminal, Database *database, NetworkSetup &network, QObject *parent = nullptr);
    ~Command() override;

    int execute();
    // Ctrl+C: stops what is under way, as the page's stop button does.
    void interrupt();

    // Transfer time-out of both clients, for tests.
    void setTransferTimeout(int milliseconds);
    // Whether and how fast the command's run may send: the timetable, the
    // metered connection, the session's lapse.
    SendPolicy *sendPolicy() const { return policy; }

Q_SIGNALS:
    void done(int exitCode);

protected:
    virtual void begin() = 0;
    virtual void loggedIn(const QString &username) = 0;
    // Stops the command's work; true when its end will follow by itself.
    virtual bool stopWork() { return false; }
    // Waits for a new login when the site no longer takes the command's (a
    // watch); any other command ends then.
    virtual bool waitsForLogin() const { return false; }

    void logIn(const QString &username, const QString &password);
    void logInWithRememberedAccount();
    // The account logInWithRememberedAccount() would log in with, if any.
    std::optional<QString> rememberedAccount() const;
    // A request goes out: the site's messages from here on explain its failure.
    void expectSiteAnswer() { siteMessagesAtRequest = siteMessages; }
    bool siteExplained() const { return siteMessages != siteMessagesAtRequest; }
    void usageError(const QString &message);
    // Another process's upload run is under way.
    void busyError(const QString &message);
    // Ends the command: its exit code follows on the event loop.
    void finish();
    bool isOver() const { return phase == Phase::Over; }

    Terminal *terminal;
    Database *database;
    Api *api;
    Session *session;
    OSSApi *ossApi;
    ExitStatus status;
    CredentialStore *credentials;
    AccountLogin *accountLogin;
    MeteredNetwork *metered;
    SendPolicy *policy;

private:
    enum class Phase { Idle, LoggingIn, Working, Over };

    void siteMessage(SiteMessage message);
    // A certificate refused, a proxy that wants a password: told once each.
    void networkProblem(const QString &text);
    void loginSucceeded(const QString &username);
    void loginFailed(const TransferOutcome &outcome);

    Phase phase = Phase::Idle;
    QSet<SiteMessage> told;
    QSet<QString> toldProblems;
    int siteMessages = 0;
    int siteMessagesAtRequest = 0;
};
