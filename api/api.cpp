/*
 * Sends the site's API requests and turns their replies into outcomes and signals. Each request
 * builds its URL from domain and gives TransferQueue two things: a function that issues the
 * request and a callback that reads the reply. The oss and download requests also pass the gate,
 * so they wait while the session renews; logins and spreadsheets are submitted without it.
 * Key=value replies go through successfulReply, which fills a TransferOutcome and, when telling,
 * raises the site's signals through handleResultCode and tell. A successful login stores the token
 * that apiRequest then attaches.
 */
#include "api/api.h"

#include "base/logcapture.h"

#include "api/formvalue.h"
#include "api/sitereply.h"

#include "base/config.h"
#include "base/constants.h"
#include "base/debuglog.h"
#include "base/resulttext.h"
#include "net/networksetup.h"
#include "net/requestgate.h"
#include "net/transferlimits.h"
#include "net/transferoutcome.h"
#include "net/transferqueue.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

namespace {

// Why a reply that came through did not say "0000". A site that answers with
// nothing usable, or with its own failure code, counts as failing; any other
// code is the site's considered answer.
TransferOutcome codeFailure(const QString &text, const QMap<QString, QString> &data)
{
    // An empty body counts as transient on both paths that reach here: a login's empty body, and
    // the empty text of oss or download parsed into no pairs.
    if (text.isEmpty())
        return TransferOutcome::transient(QStringLiteral(QT_TRANSLATE_NOOP("Result", "空回复")));
    // A body such as "error" parses to no pairs, so it fails here instead of being read as the
    // site's refusal.
    if (!data.contains(QStringLiteral("code")))
        return TransferOutcome::transient(QStringLiteral(QT_TRANSLATE_NOOP("Result", "无返回码")));
    const QString code = data.value(QStringLiteral("code"));
    // Line ends and other invisible characters are shown escaped.
    const QString shown = QString::fromLatin1(code.toUtf8().toPercentEncoding(" !\"#$&'()*+,/:;<=>?@[\\]^`{|}"));
    // Printable punctuation and blanks pass unescaped, while "%", control bytes and non-ASCII
    // bytes become %XX; a code "80\r\n" is shown as "80%0D%0A".
    const QString reason = reasonWith(ReasonPattern::RESULT_CODE, shown);
    // Only 9001 joins the transient cases above; every other code, known or not, counts as the
    // site refusing the request.
    return code == QLatin1String("9001") ? TransferOutcome::transient(reason) : TransferOutcome::refused(reason);
}

// Writes a fetched spreadsheet beside its target and renames it into place only
// when complete, so a failed write never leaves a truncated spreadsheet where a
// good one was.
TransferOutcome writtenSpreadsheet(QNetworkReply *reply, const QString &targetPath)
{
    // Transport and HTTP failures are decided before any file is touched, so a failed download
    // leaves the existing target unchanged.
    const TransferOutcome outcome = TransferOutcome::fromReply(reply);
    if (!outcome.succeeded())
        return outcome;
    // The whole body is held in memory and written in one call; a short write counts as failure,
    // just like a failed open or commit.
    const QByteArray body = reply->readAll();
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        debugQuoted("Cannot write spreadsheet:", targetPath);
        // The uncommitted QSaveFile discards its temporary file when it goes out of scope.
        return TransferOutcome::localFailure(QStringLiteral(QT_TRANSLATE_NOOP("Result", "写入失败")));
    }
    return outcome;
}

} // namespace

// transferTimeoutMs is read each time the queue issues a request, so setTransferTimeout also
// affects requests queued but not yet sent.
Api::Api(NetworkSetup &network, QObject *parent)
    : SiteLogin(parent)
    , manager(new QNetworkAccessManager(this))
    , queue(new TransferQueue(MAX_TRANSFERS_PER_HOST, this))
    , transferTimeoutMs(TRANSFER_TIMEOUT_MS)
{
    // Redirects are answers in their own right, never followed.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network.configure(manager);
    // domain is read once; every request URL is domain plus a path, so a changed setting reaches
    // only an Api built afterwards.
    domain = readConfig(QStringLiteral("/Server/domain")).toString();
    debugQuoted("Domain:", domain);
}

// The queue goes first: no reply it still tracks may call back into it.
Api::~Api()
{
    // Deleting a child removes it from this object's children, so QObject's own cleanup does not
    // delete it a second time.
    delete queue;
}

// Builds the headers that login, oss and download share; excel builds a bare request of its own
// instead.
QNetworkRequest Api::apiRequest(const QUrl &url, bool withToken) const
{
    QNetworkRequest request{url};
    request.setTransferTimeout(transferTimeoutMs);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRawHeader("Api-Version", API_VERSION.toUtf8());
    if (withToken) {
        // Qt drops a header whose value is null; before the first login the
        // token is empty and must still be sent, as an empty value.
        QByteArray header("");
        header += token.toUtf8();
        request.setRawHeader("Api-Token", header);
    }
    return request;
}

RequestHandle Api::login(const QString &username, const QString &password, const QObject *context,
                         Completion<LoginResult> done)
{
    // The lowercase hex MD5 of the UTF-8 password, 32 characters, is what is sent, the same form
    // loginWithMd5 and renewLogin take directly.
    const QByteArray md5 = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
    return sendLogin(username, QString::fromLatin1(md5), context, std::move(done), Telling::All);
}

RequestHandle Api::loginWithMd5(const QString &username, const QString &passwordMd5, const QObject *context,
                                Completion<LoginResult> done)
{
    return sendLogin(username, passwordMd5, context, std::move(done), Telling::All);
}

RequestHandle Api::renewLogin(const QString &username, const QString &passwordMd5, const QObject *context,
                              Completion<LoginResult> done)
{
    // Telling::Success keeps a failed renewal silent, with no failLogin and no site signals, so
    // the session alone decides what the refusal means.
    return sendLogin(username, passwordMd5, context, std::move(done), Telling::Success);
}

RequestHandle Api::sendLogin(const QString &username, const QString &passwordMd5, const QObject *context,
                             Completion<LoginResult> done, Telling telling)
{
    // Logins carry no token and pass no gate, because the gate holds token requests while a
    // renewal, itself a login, is under way.
    const QUrl url(domain + QStringLiteral("/index.php?m=api&f=login"));
    debugQuoted(domain + QStringLiteral("/index.php?m=api&f=login"));
    // Both fields go through formValue, so a "&" or "+" in a username stays inside its own field.
    const QByteArray body = "username=" + formValue(username) + "&password=" + formValue(passwordMd5);
    // The site-wide part of the answer is told even when nobody waits for it.
    return queue->submit(
        url, [this, url, body] { return manager->post(apiRequest(url, false), body); }, this,
        [this, username, passwordMd5, telling, done = std::move(done), waiter = QPointer<const QObject>(context)](
            QNetworkReply *reply) {
            // passwordMd5 is echoed back exactly as sent, so the receiver knows which digest this
            // result belongs to.
            LoginResult result{username, passwordMd5, {}};
            // Empty bodies are errors for logins; a renewal passes tellFailures false, so its
            // refusal raises no tokenError or serverError.
            const auto data = successfulReply(reply, "loginReply:", true, result.outcome, telling == Telling::All);
            // A success reply without a token key stores an empty token, which apiRequest still
            // sends as an empty header.
            if (data)
                loggedInAs(username, data->value(QStringLiteral("token")), passwordMd5);
            else if (telling == Telling::All)
                Q_EMIT failLogin(username, result.outcome);
            // The callback runs on this, not on context, so the token is taken even after the
            // caller's context is destroyed; waiter then only skips done.
            if (waiter && done)
                done(result);
        });
}

void Api::loggedInAs(const QString &username, const QString &newToken, const QString &passwordMd5)
{
    loggedInAccount = username;
    token = newToken;
    // The gate opens on loggedIn: what it lets out must carry the new token.
    Q_EMIT loggedIn(username, newToken, passwordMd5);
    Q_EMIT successLogin(username);
}

void Api::setGate(RequestGate *requestGate)
{
    // gate is a QPointer: once the session is destroyed, later oss and download requests are
    // submitted with a null gate.
    gate = requestGate;
}

RequestHandle Api::oss(const QString &md5, const QString &name, const QObject *context,
                       Completion<RegisterResult> done)
{
    const QUrl url(domain + QStringLiteral("/index.php?m=api&f=oss"));
    const QByteArray body = "md5=" + formValue(md5) + "&name=" + formValue(name);
    return queue->submit(
        url, [this, url, body] { return manager->post(apiRequest(url, true), body); }, context,
        [this, md5, done = std::move(done)](QNetworkReply *reply) {
            RegisterResult result{md5, {}};
            // With emptyBodyIsError false, an empty body fails as an empty reply but raises no
            // signal, because handleResultCode ignores the empty code.
            successfulReply(reply, "ossReply:", false, result.outcome);
            done(result);
        },
        gate);
}

RequestHandle Api::oss(int id, const QString &md5, const QString &name)
{
    // Calls back on this, so these signals fire for as long as the Api lives.
    return oss(md5, name, this, [this, id](const RegisterResult &result) {
        if (result.outcome.succeeded())
            Q_EMIT successOss(id, result.md5);
        else
            Q_EMIT failOss(id, result.md5, result.outcome);
    });
}

RequestHandle Api::download(const QString &no, const QObject *context, Completion<NumberResult> done)
{
    // Escaped whole: a "&", "#", "+" or "%" the member typed stays part of the number.
    const QUrl url(domain + QStringLiteral("/index.php?m=api&f=download&no=")
                   + QString::fromLatin1(QUrl::toPercentEncoding(no)));
    // The number is percent-encoded whole, so "a&b 1" is sent as "no=a%26b%201".
    return queue->submit(
        url, [this, url] { return manager->get(apiRequest(url, true)); }, context,
        [this, no, done = std::move(done)](QNetworkReply *reply) {
            NumberResult result{no, {}, {}};
            // data stays empty on failure; a "0000" reply fills it with every pair, code included.
            if (const auto data = successfulReply(reply, "downloadReply:", false, result.outcome))
                result.data = *data;
            done(result);
        },
        gate);
}

RequestHandle Api::download(const QString &no)
{
    return download(no, this, [this](const NumberResult &result) {
        if (result.outcome.succeeded())
            Q_EMIT successDownload(result.no, result.data);
        else
            Q_EMIT failDownload(result.no, result.outcome);
    });
}

RequestHandle Api::excel(const QString &uri, const QString &targetPath, const QObject *context,
                         Completion<SheetResult> done)
{
    // uri is appended to domain without a separator of its own.
    const QUrl url(domain + uri);
    return queue->submit(
        url,
        [this, url] {
            // The request is bare: it has no API headers, no token and no gate, so the gate never
            // holds it while the session is renewing or lapsed.
            QNetworkRequest request{url};
            request.setTransferTimeout(transferTimeoutMs);
            return manager->get(request);
        },
        context, [targetPath, done = std::move(done)](QNetworkReply *reply) {
            done({targetPath, writtenSpreadsheet(reply, targetPath)});
        });
}

RequestHandle Api::excel(const QString &uri, const QString &targetPath)
{
    return excel(uri, targetPath, this, [this](const SheetResult &result) {
        // success repeats outcome.succeeded() for listeners that want only a flag.
        Q_EMIT finishExcel(result.outcome.succeeded(), result.targetPath, result.outcome);
    });
}

void Api::handleResultCode(const QString &code)
{
    static const QHash<QString, SiteMessage> messages{
        {QStringLiteral("9001"), SiteMessage::ServerError},   {QStringLiteral("8001"), SiteMessage::VersionError},
        {QStringLiteral("8002"), SiteMessage::TokenError},    {QStringLiteral("1001"), SiteMessage::NoSuchAccount},
        {QStringLiteral("1002"), SiteMessage::WrongPassword}, {QStringLiteral("1003"), SiteMessage::NoSuchNumber},
        {QStringLiteral("1004"), SiteMessage::NumberExpired},
    };
    // Codes outside the table, "0000" and the empty code among them, raise nothing.
    const auto found = messages.constFind(code);
    if (found != messages.cend())
        tell(*found);
}

void Api::tell(SiteMessage message)
{
    // There is no default case, so a new SiteMessage value needs a case here to raise its specific
    // signal.
    switch (message) {
    case SiteMessage::ServerError:
        Q_EMIT serverError();
        break;
    case SiteMessage::VersionError:
        Q_EMIT versionError();
        break;
    case SiteMessage::TokenError:
        Q_EMIT tokenError();
        break;
    case SiteMessage::NoSuchAccount:
        Q_EMIT notExistsAccount();
        break;
    case SiteMessage::WrongPassword:
        Q_EMIT notMatchPassword();
        break;
    case SiteMessage::NoSuchNumber:
        Q_EMIT notExistsTicket();
        break;
    case SiteMessage::NumberExpired:
        Q_EMIT ticketTimeout();
        break;
    }
    // Every told message is logged whichever path raised it, and siteMessage follows for listeners
    // that handle all of them alike.
    logActivity(siteMessageText(message));
    Q_EMIT siteMessage(message);
}

std::optional<QMap<QString, QString>> Api::successfulReply(QNetworkReply *reply, const char *label,
                                                           bool emptyBodyIsError, TransferOutcome &failure,
                                                           bool tellFailures)
{
    // On success failure keeps this successful transport outcome, which callers test with
    // succeeded(); every failing branch below overwrites it.
    failure = TransferOutcome::fromReply(reply);
    if (reply->error() != QNetworkReply::NoError) {
        // A certificate refused or a proxy that wants a password is told in
        // its own words (NetworkSetup::problem).
        if (failure.kind != TransferOutcome::Unreachable && tellFailures)
            tell(SiteMessage::ServerError);
        return std::nullopt;
    }
    // readAll consumes the body, while peekSiteReplyCode only peeks, so the gate's look at the
    // code leaves the body for this read.
    const QString text = siteReplyText(reply->readAll());
    // Only logins raise serverError for an empty body; other requests fall through and fail as an
    // empty reply below without any signal.
    if (emptyBodyIsError && text.isEmpty()) {
        failure = codeFailure(text, {});
        if (tellFailures)
            tell(SiteMessage::ServerError);
        return std::nullopt;
    }
    debugQuoted(label, text);
    QMap<QString, QString> data = parseSiteReply(text);
    const QString code = data.value(QStringLiteral("code"));
    // For example, "code=0000&token=x" returns both pairs, while "code=1002" records a refusal
    // and, when telling, emits notMatchPassword.
    if (code == SITE_CODE_SUCCESS)
        return data;
    failure = codeFailure(text, data);
    if (tellFailures)
        handleResultCode(code);
    return std::nullopt;
}
