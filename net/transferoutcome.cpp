/*
 * Turns a finished network reply into a TransferOutcome by checking in a fixed order: success, a
 * TLS handshake failure, a proxy's demand for credentials, an HTTP error status, and then any
 * other network error. Reasons are built from source text marked for translation and from
 * reasonWith patterns. isCertificateFailure later recognises a certificate failure by the prefix
 * that the same pattern gives with an empty detail.
 */
#include "net/transferoutcome.h"

#include "base/resulttext.h"

#include <QNetworkReply>
#include <QCoreApplication>

namespace {

const int FIRST_ERROR_STATUS = 400;
const int TOO_MANY_REQUESTS = 429;
const int FIRST_SERVER_ERROR = 500;

QString networkReason(QNetworkReply::NetworkError error, const QString &errorString)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral(QT_TRANSLATE_NOOP("Result", "连接被拒绝"));
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral(QT_TRANSLATE_NOOP("Result", "连接被关闭"));
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral(QT_TRANSLATE_NOOP("Result", "找不到主机"));
    // A transfer time-out aborts the reply, which then reports a cancel.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral(QT_TRANSLATE_NOOP("Result", "超时"));
    default:
        // Any other network error keeps Qt's own error text inside the generic network pattern.
        return reasonWith(ReasonPattern::NETWORK_ERROR, errorString);
    }
}

} // namespace

TransferOutcome TransferOutcome::fromReply(const QNetworkReply *reply)
{
    TransferOutcome outcome;
    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // A reply with no HTTP status reads as 0 here, so a reply that reports no error and no status
    // counts as succeeded.
    if (error == QNetworkReply::NoError && outcome.httpStatus < FIRST_ERROR_STATUS)
        return outcome;
    if (error == QNetworkReply::SslHandshakeFailedError) {
        outcome.kind = Unreachable;
        // Qt's text names what was wrong with the certificate.
        outcome.reason = reasonWith(ReasonPattern::CERTIFICATE_ERROR, reply->errorString());
        return outcome;
    }
    // The proxy's 407 may come with its status; it is told as what it means.
    if (error == QNetworkReply::ProxyAuthenticationRequiredError) {
        outcome.kind = Unreachable;
        outcome.reason = proxyAuthenticationText();
        return outcome;
    }
    // Checked before the remaining network error, so a reply that carries both a status and an
    // error is judged by its status. For example, 429 or 503 give Transient, while 403 or 404 give
    // Refused.
    if (outcome.httpStatus >= FIRST_ERROR_STATUS) {
        outcome.reason = QStringLiteral("HTTP ") + QString::number(outcome.httpStatus);
        const bool transient = outcome.httpStatus == TOO_MANY_REQUESTS || outcome.httpStatus >= FIRST_SERVER_ERROR;
        outcome.kind = transient ? Transient : Refused;
        return outcome;
    }
    outcome.kind = Transient;
    outcome.reason = networkReason(error, reply->errorString());
    return outcome;
}

QString TransferOutcome::proxyAuthenticationText()
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Result", "代理需要认证"));
}

QString TransferOutcome::certificateErrorPrefix()
{
    return reasonWith(ReasonPattern::CERTIFICATE_ERROR, {});
}

bool TransferOutcome::isCertificateFailure() const
{
    // Both conditions are needed: the reason must start with the certificate pattern's
    // empty-detail form, and the kind must be Unreachable.
    return kind == Unreachable && reason.startsWith(certificateErrorPrefix());
}

TransferOutcome TransferOutcome::refused(const QString &reason)
{
    // These factory outcomes come from no reply, so their status stays 0.
    return {Refused, 0, reason};
}

TransferOutcome TransferOutcome::transient(const QString &reason)
{
    return {Transient, 0, reason};
}

TransferOutcome TransferOutcome::localFailure(const QString &reason)
{
    return {LocalFailure, 0, reason};
}

QString withReason(const QString &line, const QString &reason)
{
    // An empty reason leaves the line unchanged; otherwise the reason passes through shownReason
    // before it fills the translated pattern.
    return reason.isEmpty() ? line
                            : QCoreApplication::translate("Result", "%1（%2）").arg(line, shownReason(reason));
}
