/*
 * Groundwork shared by command-line commands: it builds the site client, the token session, the
 * storage client, the credential store, the login helper and the send policy over one network
 * setup, and turns logins, site messages and network problems into terminal lines and status
 * flags. execute() calls begin() and runs a local event loop until finish() posts done() with
 * status.code(). A successful login moves the phase to Working and hands over to loggedIn(), while
 * interrupt() and some site messages first try stopWork() and only end the command directly when
 * it returns false. The phase and the status flags are the state these paths share.
 */
#include "cli/command.h"

#include "api/api.h"
#include "api/session.h"
#include "base/config.h"
#include "base/resulttext.h"
#include "base/statustable.h"
#include "batch/accountlogin.h"
#include "batch/sendpolicy.h"
#include "cli/terminal.h"
#include "net/meterednetwork.h"
#include "net/networksetup.h"
#include "net/transferoutcome.h"
#include "storage/ossapi.h"
#include "store/credentialstore.h"

#include <QEventLoop>

Command::Command(Terminal *terminal, Database *database, NetworkSetup &network, QObject *parent)
    : QObject(parent)
    , terminal(terminal)
    , database(database)
    , api(new Api(network, this))
    , session(new Session(api, this))
    , ossApi(new OSSApi(network, this))
    , credentials(new CredentialStore(*database, readConfig(QStringLiteral("/Server/domain")).toString(), this))
    , accountLogin(new AccountLogin(api, database, credentials, this))
    , metered(new MeteredNetwork(this))
    , policy(new SendPolicy(session, &network, this))
{
    policy->setMeteredNetwork(metered);
    // The pause-on-metered choice comes from the remembered network setting, so a command follows
    // the same choice as the window.
    policy->setPauseOnMetered(NetworkSetup::rememberedPauseOnMetered());
    // The requests that carry the token wait at the session while it renews or has lapsed.
    api->setGate(session);
    // The session gets a remembered account's digest through the login helper, which answers
    // through done.
    session->setCredentialReader(
        [this](const QString &username, const QObject *context, std::function<void(const QString &)> done) {
            accountLogin->readRememberedDigest(username, context, std::move(done));
        });
    // A login that lapses and is renewed is no failure of the command.
    connect(session, &Session::renewed, this, [this] { status.tokenRefused = false; });
    connect(credentials, &CredentialStore::keychainUnavailable, this,
            [terminal](const QString &text) { terminal->printMessage(text); });
    // Run at construction, before any login reads a remembered account.
    credentials->migrate(this, {});
    connect(api, &Api::siteMessage, this, &Command::siteMessage);
    // The session decides that the login lapsed; it is told as the site's refused token.
    connect(session, &Session::lapsed, this, [this] { siteMessage(SiteMessage::TokenError); });
    connect(api, &Api::successLogin, this, &Command::loginSucceeded);
    connect(&network, &NetworkSetup::problem, this, &Command::networkProblem);
    connect(api, &Api::failLogin, this,
            [this](const QString &, const TransferOutcome &outcome) { loginFailed(outcome); });
}

Command::~Command() = default;

int Command::execute()
{
    // The loop's exit value is the code that finish() computed, because done() is connected to
    // QEventLoop::exit.
    QEventLoop loop;
    connect(this, &Command::done, &loop, &QEventLoop::exit);
    begin();
    return loop.exec();
}

void Command::interrupt()
{
    if (isOver())
        return;
    status.interrupted = true;
    // A true result means work is stopping and ends the command itself; false means there is
    // nothing to stop.
    if (stopWork())
        return;
    terminal->printMessage(shownStatus(STOPPED_TEXT.toString()));
    finish();
}

void Command::setTransferTimeout(int milliseconds)
{
    api->setTransferTimeout(milliseconds);
    ossApi->setTransferTimeout(milliseconds);
}

void Command::logIn(const QString &username, const QString &password)
{
    // The phase is set before the request, so loginSucceeded() and loginFailed() accept only the
    // answer to this login.
    phase = Phase::LoggingIn;
    expectSiteAnswer();
    accountLogin->logIn(username, password);
}

std::optional<QString> Command::rememberedAccount() const
{
    return accountLogin->rememberedAccount();
}

void Command::logInWithRememberedAccount()
{
    phase = Phase::LoggingIn;
    expectSiteAnswer();
    // A false result means no account is remembered; the command then ends at once with the
    // not-logged-in code.
    if (accountLogin->logInWithRememberedAccount())
        return;
    status.noAccount = true;
    terminal->printMessage(tr("没有记住的账号，请先运行：zamtu-batch login 用户名"));
    finish();
}

void Command::usageError(const QString &message)
{
    status.usageProblem = true;
    terminal->printMessage(message);
    finish();
}

void Command::busyError(const QString &message)
{
    status.busy = true;
    terminal->printMessage(message);
    finish();
}

void Command::finish()
{
    // Each path to the end passes here, so done() is posted at most once.
    if (isOver())
        return;
    phase = Phase::Over;
    terminal->endProgress();
    const int code = status.code();
    // After the reply that brought the end has been dealt with by everyone
    // (a login's account is remembered once its signal returns).
    QMetaObject::invokeMethod(this, [this, code] { Q_EMIT done(code); }, Qt::QueuedConnection);
}

void Command::siteMessage(SiteMessage message)
{
    switch (message) {
    case SiteMessage::VersionError:
        status.versionRefused = true;
        // After the reply that brought it has been dealt with by everyone.
        QMetaObject::invokeMethod(this, [this] { stopWork(); }, Qt::QueuedConnection);
        break;
    case SiteMessage::TokenError:
        status.tokenRefused = true;
        // Only a watch waits for a new login; any other command ends here.
        if (!waitsForLogin())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // With no work to stop, the command ends directly.
                    if (!stopWork())
                        finish();
                },
                Qt::QueuedConnection);
        break;
    case SiteMessage::NoSuchAccount:
    case SiteMessage::WrongPassword:
        // Counts only during a login, and once set it stays set.
        status.loginRefused = status.loginRefused || phase == Phase::LoggingIn;
        break;
    case SiteMessage::ServerError:
    case SiteMessage::NoSuchNumber:
    case SiteMessage::NumberExpired:
        break;
    }
    // Counted even when the text was already told, so a request can tell that the site has spoken
    // since it was sent.
    ++siteMessages;
    if (told.contains(message))
        return;
    told.insert(message);
    terminal->printMessage(siteMessageText(message));
}

void Command::networkProblem(const QString &text)
{
    // A refused proxy login sets its own flag each time, but each distinct problem text is printed
    // only once.
    if (text == TransferOutcome::proxyAuthenticationText())
        status.proxyRefused = true;
    if (toldProblems.contains(text))
        return;
    toldProblems.insert(text);
    terminal->printMessage(shownReason(text));
}

void Command::loginSucceeded(const QString &username)
{
    if (phase != Phase::LoggingIn)
        return;
    phase = Phase::Working;
    loggedIn(username);
}

void Command::loginFailed(const TransferOutcome &outcome)
{
    if (phase != Phase::LoggingIn)
        return;
    status.requestFailed = true;
    // A failure the site explained has been told in its words already.
    if (!siteExplained())
        terminal->printMessage(withReason(tr("登录失败"), outcome.reason));
    finish();
}
