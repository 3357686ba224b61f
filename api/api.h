#pragma once

#include "api/sitelogin.h"
#include "api/sitemessage.h"
#include "net/requesthandle.h"
#include "net/transferoutcome.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;
class NetworkSetup;
class RequestGate;
class TransferQueue;

// How a picture's registration with the site ended.
struct RegisterResult
{
    QString md5;
    TransferOutcome outcome;
};

// How a download number query ended: the site's decoded answer when it succeeded.
struct NumberResult
{
    QString no;
    QMap<QString, QString> data;
    TransferOutcome outcome;
};

// How a spreadsheet's download ended: written to targetPath when it succeeded.
struct SheetResult
{
    QString targetPath;
    TransferOutcome outcome;
};

// Client of the site's HTTP API. Each completion is called once, on context;
// the forms without one tell the same requests through the signals. Logins and
// the site's failures are told to all (docs/architecture.md, "Batch runs").
class Api : public SiteLogin
{
    Q_OBJECT

public:
    template <typename Result>
    using Completion = std::function<void(const Result &)>;

    // network configures the client's network access; it must outlive it.
    explicit Api(NetworkSetup &network, QObject *parent = nullptr);
    ~Api() override;

    RequestHandle login(const QString &username, const QString &password, const QObject *context = nullptr,
                        Completion<LoginResult> done = {});
    RequestHandle loginWithMd5(const QString &username, const QString &passwordMd5,
                               const QObject *context = nullptr, Completion<LoginResult> done = {});
    // A session's renewal: the login tells only its success to all.
    RequestHandle renewLogin(const QString &username, const QString &passwordMd5, const QObject *context,
                             Completion<LoginResult> done) override;
    RequestHandle oss(const QString &md5, const QString &name, const QObject *context,
                      Completion<RegisterResult> done);
    RequestHandle download(const QString &no, const QObject *context, Completion<NumberResult> done);
    RequestHandle excel(const QString &uri, const QString &targetPath, const QObject *context,
                        Completion<SheetResult> done);

    RequestHandle oss(int id, const QString &md5, const QString &name);
    RequestHandle download(const QString &no);
    RequestHandle excel(const QString &uri, const QString &targetPath);

    // The requests that carry the login's token go through gate (the
    // session), which holds them while the login is renewed or lapsed.
    void setGate(RequestGate *gate);
    // The account of the last successful login, and the site's base URL.
    QString account() const { return loggedInAccount; }
    QString siteDomain() const { return domain; }
    void setTransferTimeout(int milliseconds) { transferTimeoutMs = milliseconds; }

    void handleResultCode(const QString &code);

Q_SIGNALS:
    void successLogin(const QString &username);
    void successOss(int id, const QString &md5);
    void successDownload(const QString &no, const QMap<QString, QString> &data);
    void ticketTimeout();
    void notExistsTicket();
    void notMatchPassword();
    void notExistsAccount();
    void tokenError();
    void versionError();
    void serverError();
    void siteMessage(SiteMessage message);

    void failLogin(const QString &username, const TransferOutcome &outcome);
    void failOss(int id, const QString &md5, const TransferOutcome &outcome);
    void failDownload(const QString &no, const TransferOutcome &outcome);
    // The spreadsheet's outcome: written to targetPath, or why not.
    void finishExcel(bool success, const QString &targetPath, const TransferOutcome &outcome);

private:
    // Emits the error signal that stands for message, then siteMessage.
    void tell(SiteMessage message);
    QNetworkRequest apiRequest(const QUrl &url, bool withToken) const;
    // Whom a login tells of its end besides its sender: everyone, or only of a success.
    enum class Telling { All, Success };
    RequestHandle sendLogin(const QString &username, const QString &passwordMd5, const QObject *context,
                            Completion<LoginResult> done, Telling telling);
    // Common processing of a key=value reply. Returns the decoded pairs when the
    // code is "0000"; otherwise reports the failure through the error signals
    // and describes it in failure.
    std::optional<QMap<QString, QString>> successfulReply(QNetworkReply *reply, const char *label,
                                                          bool emptyBodyIsError, TransferOutcome &failure,
                                                          bool tellFailures = true);
    void loggedInAs(const QString &username, const QString &token, const QString &passwordMd5);

    QNetworkAccessManager *manager;
    TransferQueue *queue;
    QPointer<RequestGate> gate;
    QString loggedInAccount;
    QString token; // of the last successful login
    QString domain;
    int transferTimeoutMs;
};
