// The stand-in's PostObject policy check. The input is the policy document:
// once Base64-encoded as a form sends it, once as the form field itself (not
// Base64 at all, most of the time). Either way the form passes or is refused
// with one of the storage service's errors.
#include "server/multipartform.h"
#include "server/postpolicy.h"

#include "fuzzcheck.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace {

const QString BUCKET_HOST = QStringLiteral("zamtu.oss.zamtu.test");
const QString KEY = QStringLiteral("0123456789abcdef0123456789abcdef");
const qint64 FILE_SIZE = 12345;

// The fields of the tool's own form, the file last.
QList<FormField> toolForm(const QByteArray &policy)
{
    const auto text = [](const QByteArray &name, const QByteArray &value) {
        FormField field;
        field.name = name;
        field.value = value;
        return field;
    };
    FormField file = text("file", "\xFF\xD8\xFF\xE0");
    file.isFile = true;
    file.fileName = "/图片/红烧排骨.jpg";
    return {text("key", KEY.toUtf8()), text("Content-Disposition", "attachment;filename=/图片/红烧排骨.jpg"),
            text("OSSAccessKeyId", "LTAIzamtuDev2026"), text("policy", policy), text("Signature", "c2lnbmF0dXJl"),
            text("success_action_status", "200"), file};
}

void checkRefusal(const std::optional<HttpAnswer> &refusal)
{
    if (!refusal)
        return;
    fuzzCheck(refusal->status == 400 || refusal->status == 403, "a refusal is 400 or 403");
    fuzzCheck(refusal->body.startsWith("<?xml") && refusal->body.contains("<Code>"),
              "a refusal carries the service's error document");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QDateTime now = QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00Z"), Qt::ISODate);
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &policy : {document.toBase64(), document})
        checkRefusal(checkPostPolicy(policy, toolForm(policy), KEY, FILE_SIZE, BUCKET_HOST, now));
    return 0;
}
