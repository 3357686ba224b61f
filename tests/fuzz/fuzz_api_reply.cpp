// The site's reply decoder: any body decodes to a map, and every entry of the
// map is one "key=value" part of the body as it was sent.
#include "api/sitereply.h"

#include "fuzzcheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // As the client reads a reply body: UTF-8.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QMap<QString, QString> reply = parseSiteReply(text);

    const QStringList parts = text.split(QLatin1Char('&'));
    fuzzCheck(reply.size() <= parts.size(), "no more entries than parts");
    for (auto it = reply.cbegin(); it != reply.cend(); ++it) {
        fuzzCheck(!it.key().contains(QLatin1Char('&')) && !it.key().contains(QLatin1Char('=')),
                  "a key holds neither & nor =");
        fuzzCheck(!it.value().contains(QLatin1Char('&')) && !it.value().contains(QLatin1Char('=')),
                  "a value holds neither & nor = (it is cut at the second =)");
        const QString pair = it.key() + QLatin1Char('=') + it.value();
        const bool sent = std::any_of(parts.cbegin(), parts.cend(), [&pair](const QString &part) {
            return part == pair || part.startsWith(pair + QLatin1Char('='));
        });
        fuzzCheck(sent, "every entry is a part of the body");
    }
    // The last part with a value decides its key.
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        const qsizetype equals = part->indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        fuzzCheck(reply.value(part->left(equals)) == part->mid(equals + 1).section(QLatin1Char('='), 0, 0),
                  "the last occurrence of a key wins");
        break;
    }
    return 0;
}
