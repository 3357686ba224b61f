/*
 * Checks a PostObject upload form against its Base64 JSON policy and returns the first refusal it
 * meets, or nothing when the form passes. The document's shape is checked first (JSON object, a
 * parseable expiration, a non-empty conditions array), so a malformed policy gets 400 even when it
 * has also expired. Conditions are then checked in their given order and the first failure ends
 * the check, so a malformed condition placed after a failing one is never reported.
 */
#include "server/postpolicy.h"

#include "server/multipartform.h"
#include "server/osserror.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// 2^63, the first double past every qint64: a length bound from there on has
// no 64-bit length to compare with.
const double LENGTH_BOUND_LIMIT = 0x1p63;

// The value a policy condition compares with "$name": the bucket, the key
// after ${filename} substitution, or the form field itself.
QString conditionValue(const QList<FormField> &fields, const QString &name, const QString &key,
                       const QString &bucket)
{
    // "bucket" and "key" are matched ignoring case and take precedence over form fields of the
    // same name. A name with no matching form field yields an empty string, so {"x": ""} passes
    // when field x is absent.
    if (name.compare(QLatin1String("bucket"), Qt::CaseInsensitive) == 0)
        return bucket;
    if (name.compare(QLatin1String("key"), Qt::CaseInsensitive) == 0)
        return key;
    return formFieldText(fields, name.toUtf8());
}

// The condition as compact JSON for refusal messages, e.g. ["eq","$key","a.jpg"].
QString conditionText(const QJsonArray &condition)
{
    return QString::fromUtf8(QJsonDocument(condition).toJson(QJsonDocument::Compact));
}

} // namespace

std::optional<HttpAnswer> checkPostPolicy(const QByteArray &policyBase64, const QList<FormField> &fields,
                                          const QString &key, qint64 fileSize, const QString &bucketHost,
                                          const QDateTime &now)
{
    // Every refusal passes bucketHost to ossError, so each one names the same host.
    const auto error = [&bucketHost](int status, const QString &code, const QString &message,
                                     const QList<QPair<QString, QString>> &extra = {}) {
        return ossError(status, code, message, bucketHost, extra);
    };
    const auto invalid = [&error](const QString &message) {
        return error(400, QStringLiteral("InvalidPolicyDocument"), QStringLiteral("Invalid Policy: ") + message);
    };
    // With AbortOnBase64DecodingErrors, bad Base64 makes `decoded` test false; that is checked
    // together with the JSON result below.
    const auto decoded = QByteArray::fromBase64Encoding(policyBase64, QByteArray::AbortOnBase64DecodingErrors);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(decoded.decoded, &parseError);
    // Bad Base64, bad JSON and a non-object top level all give the same message.
    if (!decoded || parseError.error != QJsonParseError::NoError || !document.isObject())
        return invalid(QStringLiteral("Invalid JSON."));
    const QJsonObject policy = document.object();

    if (!policy.contains(QLatin1String("expiration")))
        return invalid(QStringLiteral("Policy missing expiration."));
    // A non-string expiration reads as an empty string, which fails to parse and is reported as
    // ''. A parseable value looks like 2030-01-01T00:00:00.000Z.
    const QString expirationText = policy.value(QLatin1String("expiration")).toString();
    const QDateTime expiration = QDateTime::fromString(expirationText, Qt::ISODateWithMs);
    if (!expiration.isValid())
        return invalid(QStringLiteral("Invalid 'expiration' value: '%1'").arg(expirationText));
    // A conditions value that is not an array reads as an empty array, so it is reported as
    // missing.
    const QJsonArray conditions = policy.value(QLatin1String("conditions")).toArray();
    if (conditions.isEmpty())
        return invalid(QStringLiteral("Policy missing conditions."));
    // An expiration equal to `now` already counts as expired.
    if (expiration <= now)
        return error(403, QStringLiteral("AccessDenied"), QStringLiteral("Invalid according to Policy: Policy expired."));

    // Only the first dot-separated label is used: for bucketHost a.b.c the bucket is a.
    const QString bucket = bucketHost.section(QLatin1Char('.'), 0, 0);
    const auto failed = [&error](const QJsonArray &condition) {
        return error(403, QStringLiteral("AccessDenied"),
                     QStringLiteral("Invalid according to Policy: Policy Condition failed: ") + conditionText(condition));
    };
    for (const QJsonValue &entry : conditions) {
        if (entry.isObject()) {
            const QJsonObject simple = entry.toObject();
            // A simple condition {"name": "value"} is an exact eq test. A non-string value reads
            // as an empty string.
            if (simple.size() != 1)
                return invalid(QStringLiteral("Invalid Simple-Condition: Simple-Conditions must have exactly one "
                                              "property specified."));
            const QString name = simple.begin().key();
            const QString value = simple.begin().value().toString();
            if (conditionValue(fields, name, key, bucket) != value)
                return failed(QJsonArray{QStringLiteral("eq"), QString(QLatin1Char('$') + name), value});
            continue;
        }
        const QJsonArray condition = entry.toArray();
        // An entry that is neither object nor array reads as an empty array; at(0) is then
        // undefined, its text is empty, and the entry ends as an unknown condition.
        const QString op = condition.at(0).toString().toLower();
        if (op == QLatin1String("content-length-range")) {
            // at() past the end yields an undefined value, so a too-short array fails the isDouble
            // tests below before the size test matters.
            const QJsonValue minValue = condition.at(1);
            const QJsonValue maxValue = condition.at(2);
            // Bounds must be numbers with 0 <= min <= max < 2^63, which keeps the qint64 casts
            // below defined. The casts drop any fraction: max 10.9 allows 10 bytes.
            if (condition.size() != 3 || !minValue.isDouble() || !maxValue.isDouble()
                || minValue.toDouble() < 0 || maxValue.toDouble() < minValue.toDouble()
                || maxValue.toDouble() >= LENGTH_BOUND_LIMIT)
                return invalid(QStringLiteral("Invalid content-length-range."));
            // The maximum is checked before the minimum. For example, fileSize 11 under [0, 10]
            // gives EntityTooLarge with ProposedSize 11 and MaxSizeAllowed 10.
            if (fileSize > qint64(maxValue.toDouble()))
                return error(400, QStringLiteral("EntityTooLarge"),
                             QStringLiteral("Your proposed upload exceeds the maximum allowed size."),
                             {{QStringLiteral("ProposedSize"), QString::number(fileSize)},
                              {QStringLiteral("MaxSizeAllowed"), QString::number(qint64(maxValue.toDouble()))}});
            if (fileSize < qint64(minValue.toDouble()))
                return error(400, QStringLiteral("EntityTooSmall"),
                             QStringLiteral("Your proposed upload is smaller than the minimum allowed size."),
                             {{QStringLiteral("ProposedSize"), QString::number(fileSize)},
                              {QStringLiteral("MinSizeAllowed"), QString::number(qint64(minValue.toDouble()))}});
        } else if (op == QLatin1String("eq") || op == QLatin1String("starts-with")) {
            // The field operand must begin with "$": "$key" compares the key after substitution.
            const QString field = condition.at(1).toString();
            if (condition.size() != 3 || !field.startsWith(QLatin1Char('$')))
                return invalid(QStringLiteral("Invalid Condition: %1").arg(conditionText(condition)));
            const QString actual = conditionValue(fields, field.mid(1), key, bucket);
            const QString wanted = condition.at(2).toString();
            // The operator is matched ignoring case, but values are compared case-sensitively.
            // starts-with "" accepts any value.
            const bool ok = op == QLatin1String("eq") ? actual == wanted : actual.startsWith(wanted);
            if (!ok)
                return failed(condition);
        } else {
            return invalid(QStringLiteral("Unknown condition: %1").arg(conditionText(condition)));
        }
    }
    // Passing every condition is success. Without a content-length-range condition, the file size
    // is never checked.
    return std::nullopt;
}
