#pragma once

#include "net/requestgate.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class SiteLogin;

// The member's login as every request to the site uses it, and the gate of
// the requests with its token: renews a refused token, and alone decides a
// lapse (docs/architecture.md, "The session").
class Session : public RequestGate
{
    Q_OBJECT

public:
    enum class State {
        SignedOut, // never logged in
        SignedIn,
        Renewing,  // a renewal is under way: requests wait for it
        Lapsed,    // the renewal was refused: requests wait for a login
    };

    // Reads the remembered password digest of an account anew; empty when
    // there is none.
    using CredentialReader = std::function<void(const QString &username, const QObject *context,
                                                std::function<void(const QString &digest)> done)>;

    // Hears every login of login and asks it for renewals; hand it to the
    // client as its gate (Api::setGate).
    explicit Session(SiteLogin *login, QObject *parent = nullptr);

    QString account() const { return username; }
    QString token() const { return currentToken; }
    State state() const { return current; }
    bool isLapsed() const { return current == State::Lapsed; }

    void setCredentialReader(CredentialReader reader);
    // While lapsed, looks at the remembered credential every interval (no
    // request) and logs in once it has changed: a login in another process.
    void watchCredential(int intervalMs);
    // A lapsed session logs in once more with the remembered credential.
    void tryAgain();

    bool isOpen() const override;
    quint64 pass() const override { return passNumber; }
    bool turnsBack(QNetworkReply *reply, quint64 sentUnder) override;

    static QString renewedText();
    static QString lapsedText();

Q_SIGNALS:
    void stateChanged(Session::State state);
    // A lapsed login was renewed without the member.
    void renewed();
    // The login was refused for good: requests wait for a login. Told once
    // per lapse, after the site's word for it is in the log.
    void lapsed();

private:
    // A login with the password digest succeeded.
    void accept(const QString &account, const QString &token, const QString &digest);
    void renew(const QString &knownDigest = {});
    void loginWith(const QString &digest);
    void lapse();
    void checkCredential();
    void setState(State state);

    QPointer<SiteLogin> login;
    CredentialReader reader;
    State current = State::SignedOut;
    QString username;
    QString currentToken;
    quint64 passNumber = 0;
    // A token the site has taken at least once may be renewed when it lapses;
    // one from a renewal that is refused at once is not renewed again.
    bool renewable = false;
    bool fromRenewal = false;
    QString usedDigest;    // the credential of the current or last tried login
    QString refusedDigest; // the credential the session lapsed with
    bool lapseTold = false;
    bool watchingCredential = false;
    QTimer credentialTimer;
};
