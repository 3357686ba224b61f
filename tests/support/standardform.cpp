/*
 * Runs an external Python multipart parser over a form body and turns its JSON reply into
 * StandardFormPart values. The body goes in on standard input, with the content type as an
 * argument. The parser must print an object whose parts array holds base64 text per field. A
 * failure to start, finish, exit with code 0 or give that shape ends up in error instead.
 */
#include "standardform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

const char PYTHON[] = "/usr/bin/python3";

QByteArray decoded(const QJsonValue &value)
{
    // Every field arrives base64-encoded so that arbitrary bytes survive the JSON; a missing field
    // decodes to an empty array.
    return QByteArray::fromBase64(value.toString().toLatin1());
}

} // namespace

StandardFormReading readFormStandardly(const QByteArray &contentType, const QByteArray &body, int timeoutMs)
{
    StandardFormReading reading;
    QProcess parser;
    parser.start(QString::fromLatin1(PYTHON),
                 {QStringLiteral(ZAMTU_READ_MULTIPART_SCRIPT), QString::fromLatin1(contentType)});
    if (!parser.waitForStarted(timeoutMs)) {
        reading.error = QStringLiteral("%1 did not start: %2").arg(QLatin1String(PYTHON), parser.errorString());
        return reading;
    }
    parser.write(body);
    parser.closeWriteChannel();
    if (!parser.waitForFinished(timeoutMs)) {
        // After a timeout the process is killed and waited for again, so it does not outlive the
        // QProcess.
        parser.kill();
        parser.waitForFinished(timeoutMs);
        reading.error = QStringLiteral("the parser did not finish in time");
        return reading;
    }
    const QByteArray output = parser.readAllStandardOutput();
    if (parser.exitStatus() != QProcess::NormalExit || parser.exitCode() != 0) {
        reading.error = QString::fromUtf8(parser.readAllStandardError()).trimmed();
        return reading;
    }
    const QJsonValue parts = QJsonDocument::fromJson(output).object().value(QLatin1String("parts"));
    if (!parts.isArray()) {
        reading.error = QStringLiteral("the parser's output is not understood: ") + QString::fromUtf8(output);
        return reading;
    }
    const QJsonArray partList = parts.toArray();
    for (const QJsonValue &value : partList) {
        const QJsonObject part = value.toObject();
        StandardFormPart read{decoded(part.value(QLatin1String("name"))), std::nullopt,
                              decoded(part.value(QLatin1String("content_type"))),
                              decoded(part.value(QLatin1String("value")))};
        // fileName stays nullopt unless the key is present, so an empty filename differs from
        // having none.
        if (part.contains(QLatin1String("filename")))
            read.fileName = decoded(part.value(QLatin1String("filename")));
        reading.parts.append(read);
    }
    return reading;
}
