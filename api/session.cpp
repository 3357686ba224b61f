/*
 * Keeps the member's login and holds token requests while it is renewed or lapsed. Every
 * successful login arrives through loggedIn into accept, which bumps passNumber so that replies
 * sent under an older token can be told apart. turnsBack answers a token refusal by renewing, or
 * by lapsing when a renewal's token is refused. While lapsed, tryAgain or the credential timer
 * restarts a renewal.
 */
#include "api/session.h"

#include "api/sitelogin.h"
#include "api/sitemessage.h"
#include "api/sitereply.h"
#include "base/debuglog.h"
#include "base/logcapture.h"

Session::Session(SiteLogin *login, QObject *parent)
    : RequestGate(parent)
    , login(login)
{
    connect(login, &SiteLogin::loggedIn, this, &Session::accept);
    credentialTimer.setSingleShot(false);
    connect(&credentialTimer, &QTimer::timeout, this, &Session::checkCredential);
}

void Session::setCredentialReader(CredentialReader credentialReader)
{
    reader = std::move(credentialReader);
}

void Session::watchCredential(int intervalMs)
{
    credentialTimer.setInterval(intervalMs);
    watchingCredential = true;
    if (current == State::Lapsed)
        credentialTimer.start();
}

void Session::tryAgain()
{
    if (current == State::Lapsed)
        renew();
}

void Session::accept(const QString &account, const QString &token, const QString &digest)
{
    const bool wasWaiting = current == State::Renewing || current == State::Lapsed;
    username = account;
    currentToken = token;
    ++passNumber;
    // A member's own login is renewable at once; a renewal's token becomes renewable only after a
    // request under it succeeds.
    renewable = !wasWaiting;
    fromRenewal = wasWaiting;
    usedDigest = digest;
    refusedDigest.clear();
    lapseTold = false;
    credentialTimer.stop();
    setState(State::SignedIn);
    if (wasWaiting)
        Q_EMIT renewed();
    Q_EMIT opened();
}

bool Session::isOpen() const
{
    return current == State::SignedIn || current == State::SignedOut;
}

bool Session::turnsBack(QNetworkReply *reply, quint64 sentUnder)
{
    const QString code = peekSiteReplyCode(reply);
    if (code == SITE_CODE_SUCCESS && sentUnder == passNumber)
        renewable = true;
    if (code != SITE_CODE_TOKEN_REFUSED)
        return false;
    // Sent under an older login: the newer one may be taken.
    if (sentUnder != passNumber)
        return true;
    if (current != State::SignedIn && current != State::SignedOut)
        return true;
    // A renewal's token refused before any success lapses instead of renewing again, so refusals
    // do not renew in a loop.
    if (renewable || !fromRenewal)
        renew();
    else
        lapse();
    return true;
}

void Session::renew(const QString &knownDigest)
{
    // A session that never logged in, or has no reader or login, cannot renew, so it lapses.
    if (username.isEmpty() || !reader || !login) {
        lapse();
        return;
    }
    setState(State::Renewing);
    if (!knownDigest.isEmpty()) {
        loginWith(knownDigest);
        return;
    }
    qDebug() << "renew login";
    reader(username, this, [this](const QString &digest) {
        if (digest.isEmpty())
            lapse();
        else
            loginWith(digest);
    });
}

void Session::loginWith(const QString &digest)
{
    usedDigest = digest;
    login->renewLogin(username, digest, this, [this](const LoginResult &result) {
        // A login made meanwhile (the member's) has settled it already.
        if (current != State::Renewing)
            return;
        if (!result.outcome.succeeded())
            lapse();
    });
}

void Session::lapse()
{
    if (current == State::Lapsed)
        return;
    // What the site refused; another process's login changes it.
    refusedDigest = usedDigest;
    setState(State::Lapsed);
    if (watchingCredential)
        credentialTimer.start();
    // Only accept resets lapseTold, so a failed tryAgain lapses again without a second lapsed
    // signal.
    if (!lapseTold) {
        lapseTold = true;
        // The site's word for a refused login, as the log has always had it.
        logActivity(siteMessageText(SiteMessage::TokenError));
        Q_EMIT lapsed();
    }
}

void Session::checkCredential()
{
    if (current != State::Lapsed || !reader || username.isEmpty())
        return;
    reader(username, this, [this](const QString &digest) {
        // A digest equal to the refused one is skipped, so only a changed credential ends the
        // lapse.
        if (current == State::Lapsed && !digest.isEmpty() && digest != refusedDigest)
            renew(digest);
    });
}

void Session::setState(State state)
{
    if (current == state)
        return;
    current = state;
    Q_EMIT stateChanged(state);
}

QString Session::renewedText()
{
    return tr("登录已过期，已自动重新登录");
}

QString Session::lapsedText()
{
    return tr("登录已失效，等待重新登录");
}
