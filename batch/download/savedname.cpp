#include "batch/download/savedname.h"

#include "base/filenamelimit.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace {

// From a printable ASCII character to its full-width look-alike: '<' to '＜'.
constexpr char16_t FULL_WIDTH_OFFSET = 0xFEE0;
// U+2400 ␀ to U+241F ␟ picture the control characters U+0000 to U+001F.
constexpr char16_t CONTROL_PICTURES = 0x2400;
constexpr char16_t FIRST_PRINTABLE = 0x20;
constexpr char16_t DELETE = 0x7F;
constexpr char16_t DELETE_PICTURE = 0x2421;
constexpr char16_t IDEOGRAPHIC_SPACE = 0x3000;
constexpr char16_t FULL_WIDTH_DOT = char16_t(u'.' + FULL_WIDTH_OFFSET);
constexpr char16_t REPLACEMENT = 0xFFFD;
constexpr QStringView REFUSED = u"<>:\"|?*/\\";
constexpr QChar RESERVED_MARK = u'_';

// Windows' device names, which it takes for the device whatever follows a dot.
constexpr QStringView DEVICES[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
// Numbered devices: COM and LPT with a digit, or a superscript ¹²³.
constexpr QStringView NUMBERED_DEVICES[] = {u"COM", u"LPT"};
constexpr QStringView DEVICE_NUMBERS = u"0123456789¹²³";

QString withCharactersMapped(const QString &name)
{
    QString mapped;
    mapped.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            mapped += name.at(i);
            mapped += name.at(++i);
            continue;
        }
        if (QChar::isSurrogate(c))
            c = REPLACEMENT;
        else if (c < FIRST_PRINTABLE)
            c = char16_t(CONTROL_PICTURES + c);
        else if (c == DELETE)
            c = DELETE_PICTURE;
        else if (REFUSED.contains(QChar(c)))
            c = char16_t(c + FULL_WIDTH_OFFSET);
        mapped += QChar(c);
    }
    return mapped;
}

bool isDevice(QStringView base)
{
    const QString upper = base.toString().toUpper();
    for (const QStringView device : DEVICES) {
        if (upper == device)
            return true;
    }
    for (const QStringView device : NUMBERED_DEVICES) {
        if (upper.size() == device.size() + 1 && upper.startsWith(device) && DEVICE_NUMBERS.contains(upper.back()))
            return true;
    }
    return false;
}

// The whole name as Windows keeps it: a device name marked, the last dot or
// blank made one it does not drop.
QString finished(QString whole)
{
    // Windows reads a device name up to the first dot, blanks before it ignored.
    qsizetype end = whole.indexOf(u'.');
    if (end < 0)
        end = whole.size();
    while (end > 0 && whole.at(end - 1) == u' ')
        --end;
    if (isDevice(QStringView(whole).left(end)))
        whole.insert(end, RESERVED_MARK);
    if (whole.endsWith(u'.'))
        whole.back() = QChar(FULL_WIDTH_DOT);
    else if (whole.endsWith(u' '))
        whole.back() = QChar(IDEOGRAPHIC_SPACE);
    return whole;
}

// The places stem may be cut at, shortest first, the empty stem left out.
QList<qsizetype> cutsOf(const QString &stem, QTextBoundaryFinder::BoundaryType type)
{
    QList<qsizetype> cuts;
    QTextBoundaryFinder finder(type, stem);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        cuts.append(at);
    return cuts;
}

QList<qsizetype> codePointCuts(const QString &stem)
{
    QList<qsizetype> cuts;
    for (qsizetype i = 0; i < stem.size(); ++i) {
        if (!(stem.at(i).isHighSurrogate() && i + 1 < stem.size()))
            cuts.append(i + 1);
    }
    return cuts;
}

// The longest of stem's beginnings, cut at one of cuts, that fits with tail.
QString longestFitting(const QString &stem, const QString &tail, const QList<qsizetype> &cuts)
{
    // The cuts that fit as they are; finishing may add a character, so the
    // longest of them is tried, then shorter ones.
    qsizetype fitting = 0;
    while (fitting < cuts.size() && isFileNameShortEnough(QString(stem.left(cuts.at(fitting)) + tail)))
        ++fitting;
    for (qsizetype i = fitting - 1; i >= 0; --i) {
        const QString whole = finished(stem.left(cuts.at(i)) + tail);
        if (isFileNameShortEnough(whole))
            return whole;
    }
    return {};
}

} // namespace

QString savedName(const QString &name, QStringView suffix, int copy)
{
    if (name == u"." || name == u"..")
        return {};
    const QString stem = withCharactersMapped(name);
    QString tail = suffix.toString();
    if (copy > 0)
        tail.prepend(QStringLiteral(" (%1)").arg(copy));
    if (stem.isEmpty() && tail.isEmpty())
        return {};

    const QString whole = finished(stem + tail);
    if (isFileNameShortEnough(whole))
        return whole;
    const QString shortened = longestFitting(stem, tail, cutsOf(stem, QTextBoundaryFinder::Grapheme));
    return shortened.isEmpty() ? longestFitting(stem, tail, codePointCuts(stem)) : shortened;
}
