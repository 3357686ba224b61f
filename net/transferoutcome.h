#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>

class QNetworkReply;

// How one request ended, as a run judges it: done, refused for good, or worth
// another try. The reason ("HTTP 403", "超时") is kept untranslated and shown
// with shownReason().
struct TransferOutcome
{
    enum Kind {
        Succeeded,    // answered with a status below 400
        Refused,      // answered with a status from 400 to 499 other than 429, or turned down by the site
        Transient,    // a network error, a time-out, 429 or a status of 500 or more
        LocalFailure, // the local file could not be read or written
        Unreachable,  // a certificate refused, a proxy that wants credentials: no use trying again
    };

    Kind kind = Succeeded;
    int httpStatus = 0;
    QString reason;

    bool succeeded() const { return kind == Succeeded; }
    bool isTransient() const { return kind == Transient; }
    // A failure on the way to the service, which counts towards giving it up.
    bool failedOnTheWay() const { return kind == Transient || kind == Unreachable; }

    // The outcome of a finished reply (redirects are never followed, so any
    // answer below 400 counts as done).
    static TransferOutcome fromReply(const QNetworkReply *reply);
    // The reason of a request that failed on the proxy's demand for a
    // password, and the start of a certificate failure's.
    static QString proxyAuthenticationText();
    static QString certificateErrorPrefix();
    bool isCertificateFailure() const;
    static TransferOutcome refused(const QString &reason);
    static TransferOutcome transient(const QString &reason);
    static TransferOutcome localFailure(const QString &reason);
};

Q_DECLARE_METATYPE(TransferOutcome)

// A line with the reason of a failure after it, as the member reads it:
// "发送失败：path（HTTP 403）".
QString withReason(const QString &line, const QString &reason);
