// The stand-in's multipart/form-data parser. The input's first line is the
// request's Content-Type, the rest its body. Any body parses or is refused;
// each field it yields is a named slice of the body that holds no delimiter.
#include "server/multipartform.h"

#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? input : input.left(lineEnd).trimmed();
    const QByteArray body = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    const QByteArray boundary = multipartBoundary(contentType);
    const auto fields = parseMultipartForm(body, boundary);
    if (!fields)
        return 0;
    fuzzCheck(!boundary.isEmpty(), "a body parses only with a boundary");
    const QByteArray innerDelimiter = "\r\n--" + boundary;
    for (const FormField &field : *fields) {
        fuzzCheck(!field.name.isEmpty(), "every field is named");
        fuzzCheck(body.contains(field.value), "a value is a slice of the body");
        fuzzCheck(!field.value.contains(innerDelimiter), "a value holds no delimiter");
        fuzzCheck(field.isFile || field.fileName.isEmpty(), "only a file part has a file name");
        const FormField *found = findFormField(*fields, field.name);
        fuzzCheck(found && found->name.compare(field.name, Qt::CaseInsensitive) == 0,
                  "a parsed field is found by its name");
        fuzzCheck(formFieldText(*fields, field.name) == QString::fromUtf8(found->value),
                  "a field's text is its value");
    }
    return 0;
}
