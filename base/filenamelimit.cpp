/*
 * Checks file names against a UTF-16 unit limit and a UTF-8 byte limit at once.
 * isFileNameShortEnough adds up each code point's UTF-8 length. shortenedFileName grows a prefix
 * of the name one code point at a time while the prefix plus the tail stays within both limits.
 */
#include "base/filenamelimit.h"

#include <QList>

namespace {

const char32_t LAST_ONE_BYTE = 0x7F;
const char32_t LAST_TWO_BYTES = 0x7FF;
const char32_t LAST_THREE_BYTES = 0xFFFF;

qsizetype utf8Bytes(char32_t c)
{
    // For example, "a" takes 1 byte, U+00E9 takes 2, U+4E2D takes 3, and anything above U+FFFF
    // takes 4.
    return c <= LAST_ONE_BYTE ? 1 : c <= LAST_TWO_BYTES ? 2 : c <= LAST_THREE_BYTES ? 3 : 4;
}

} // namespace

bool isFileNameShortEnough(QStringView name)
{
    // Rejects an over-long name before converting it to UCS-4.
    if (name.size() > FILE_NAME_MAX_UTF16_UNITS)
        return false;
    qsizetype bytes = 0;
    for (const char32_t c : name.toUcs4())
        bytes += utf8Bytes(c);
    return bytes <= FILE_NAME_MAX_UTF8_BYTES;
}

QString shortenedFileName(QStringView name, QStringView tail)
{
    if (!isFileNameShortEnough(tail))
        return {};
    qsizetype bytes = tail.toUtf8().size();
    qsizetype end = 0;
    // Code point by code point, as long as the next one still fits.
    while (end < name.size()) {
        // A lone surrogate counts as one unit, and its value, at or below 0xFFFF, counts as 3
        // bytes. Example: a tail ".jpg" (4 bytes) and a name of 3-byte characters stop after 83
        // characters, since 4 + 83*3 = 253 and one more would make 256.
        const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype more = pair ? 4 : utf8Bytes(name.at(end).unicode());
        if (end + units + tail.size() > FILE_NAME_MAX_UTF16_UNITS || bytes + more > FILE_NAME_MAX_UTF8_BYTES)
            break;
        bytes += more;
        end += units;
    }
    return name.left(end).toString() + tail;
}
