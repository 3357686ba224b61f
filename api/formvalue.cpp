#include "api/formvalue.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr unsigned char LAST_CONTROL = 0x1F;
constexpr unsigned char DELETE = 0x7F;

// A blank and "=" stay: a decoder splits a pair at its first "=" only, and
// reads a raw blank as a blank ("+" is the one it turns into a blank).
bool changedByDecoder(unsigned char byte)
{
    return byte == '%' || byte == '&' || byte == '+' || byte <= LAST_CONTROL || byte == DELETE;
}

} // namespace

QByteArray formValue(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    QByteArray encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (changedByDecoder(byte)) {
            encoded += '%';
            encoded += HEX_DIGITS[byte >> 4];
            encoded += HEX_DIGITS[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}
