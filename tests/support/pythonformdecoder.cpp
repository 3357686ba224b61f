#include "pythonformdecoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace {

constexpr QLatin1String PYTHON("/usr/bin/python3");
const int PYTHON_TIMEOUT_MS = 30000;

// The body comes on standard input and must be UTF-8 as a whole, as a site
// that reads UTF-8 forms takes it; the pairs go out as JSON.
constexpr QLatin1String SCRIPT("import json, sys, urllib.parse\n"
                               "body = sys.stdin.buffer.read().decode('utf-8', 'strict')\n"
                               "pairs = urllib.parse.parse_qsl(body, keep_blank_values=True, encoding='utf-8',"
                               " errors='strict')\n"
                               "sys.stdout.write(json.dumps(pairs))\n");

} // namespace

std::optional<FormPairs> formPairsByPython(const QByteArray &body, QString &error)
{
    QProcess python;
    // -I: no user site, no environment variables, so the standard library alone decodes.
    python.start(PYTHON, {QStringLiteral("-I"), QStringLiteral("-c"), SCRIPT});
    if (!python.waitForStarted(PYTHON_TIMEOUT_MS)) {
        error = PYTHON + QStringLiteral(" did not start: ") + python.errorString();
        return std::nullopt;
    }
    python.write(body);
    python.closeWriteChannel();
    if (!python.waitForFinished(PYTHON_TIMEOUT_MS)) {
        python.kill();
        python.waitForFinished(PYTHON_TIMEOUT_MS);
        error = PYTHON + QStringLiteral(" did not finish");
        return std::nullopt;
    }
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        error = QString::fromUtf8(python.readAllStandardError());
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput());
    FormPairs pairs;
    const QJsonArray array = document.array();
    for (const QJsonValue &pair : array)
        pairs.append({pair[0].toString(), pair[1].toString()});
    return pairs;
}
