/*
 * Checks ::savedName(), which turns a picture or folder name into one file name that Windows, FAT
 * and exFAT accept. Refused characters become full-width look-alikes, and control characters
 * become their Unicode control pictures. Device names are marked with "_", and the last trailing
 * dot or blank is swapped. A copy number goes in as " (n)" before the suffix. The result is then
 * cut to 255 UTF-8 bytes between graphemes. Every row is also checked against both file-name
 * limits, whatever its expected text.
 */
#include "base/filenamelimit.h"
#include "batch/download/savedname.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The suffix carries its own dot. An empty suffix stands for a folder.
const QString JPG = u".jpg"_s;

} // namespace

class TestSavedName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savedName_data();
    void savedName();
};

void TestSavedName::savedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    // Zero means no copy number. 2 puts " (2)" between the name and the suffix.
    QTest::addColumn<int>("copy");
    QTest::addColumn<QString>("saved");

    QTest::newRow("ordinary") << u"红烧肉"_s << JPG << 0 << u"红烧肉.jpg"_s;
    QTest::newRow("numbered") << u"红烧肉"_s << JPG << 2 << u"红烧肉 (2).jpg"_s;
    QTest::newRow("a folder") << u"热菜"_s << QString() << 0 << u"热菜"_s;

    // What Windows, FAT and exFAT refuse, as full-width look-alikes.
    QTest::newRow("refused characters") << u"a<b>c:d\"e|f?g*h"_s << JPG << 0 << u"a＜b＞c：d＂e｜f？g＊h.jpg"_s;
    // Both slash kinds are mapped as well, so ".." and the separators stay inside one path
    // component.
    QTest::newRow("separators") << u"../热/菜\\汤"_s << JPG << 0 << u"..／热／菜＼汤.jpg"_s;
    QTest::newRow("only refused characters") << u"<>:\"|?*/\\"_s << QString() << 0 << u"＜＞：＂｜？＊／＼"_s;
    // Only the colon changes, so a bare drive name becomes an ordinary name.
    QTest::newRow("a drive") << u"C:"_s << QString() << 0 << u"C："_s;
    // Each code from 0x01 to 0x1f maps to its control picture, and DEL (0x7f) to ␡.
    QTest::newRow("control characters") << u"a\u0001b\tc\u001fd\u007f"_s << JPG << 0 << u"a␁b␉c␟d␡.jpg"_s;
    QTest::newRow("NUL") << u"a"_s + QChar(0) + u"b"_s << JPG << 0 << u"a␀b.jpg"_s;
    // A high surrogate with no low one after it cannot be encoded, so it becomes U+FFFD.
    QTest::newRow("a lone surrogate") << QString(QChar(0xD83D)) + u"x"_s << JPG << 0 << u"\uFFFDx.jpg"_s;
    // Characters that are already full-width pass through unchanged.
    QTest::newRow("full-width kept") << u"＜红烧肉＞"_s << JPG << 0 << u"＜红烧肉＞.jpg"_s;

    // Device names, in any case, before a dot or blanks too; the "(2)" ends one.
    QTest::newRow("con") << u"con"_s << JPG << 0 << u"con_.jpg"_s;
    QTest::newRow("CON folder") << u"CON"_s << QString() << 0 << u"CON_"_s;
    QTest::newRow("NUL.txt") << u"NUL.txt"_s << JPG << 0 << u"NUL_.txt.jpg"_s;
    QTest::newRow("Aux before blanks") << u"Aux  .x"_s << JPG << 0 << u"Aux_  .x.jpg"_s;
    // COM and LPT followed by one digit are devices. So are the superscript digits, as the next
    // row shows.
    QTest::newRow("COM1") << u"COM1"_s << JPG << 0 << u"COM1_.jpg"_s;
    QTest::newRow("com¹") << u"com¹"_s << JPG << 0 << u"com¹_.jpg"_s;
    QTest::newRow("LPT9") << u"LPT9"_s << JPG << 0 << u"LPT9_.jpg"_s;
    // The "$" is part of the device name, and the mark goes after it.
    QTest::newRow("CONOUT$") << u"conout$"_s << QString() << 0 << u"conout$_"_s;
    // A copy number ends the device name, so no mark is added.
    QTest::newRow("PRN numbered") << u"PRN"_s << JPG << 2 << u"PRN (2).jpg"_s;
    // These three are not devices: a two-digit port, a longer word, and a full-width letter.
    QTest::newRow("COM10") << u"COM10"_s << JPG << 0 << u"COM10.jpg"_s;
    QTest::newRow("CONSOLE") << u"CONSOLE"_s << JPG << 0 << u"CONSOLE.jpg"_s;
    QTest::newRow("full-width CON") << u"ＣON"_s << JPG << 0 << u"ＣON.jpg"_s;

    // Windows drops a trailing dot or blank: only the last one is changed,
    // which keeps "a." and "a.." apart. A suffix behind the name ends it.
    QTest::newRow("trailing dot") << u"热菜."_s << QString() << 0 << u"热菜．"_s;
    // Only the last dot changes, so "热菜." and "热菜.." still give two different names.
    QTest::newRow("trailing dots") << u"热菜.."_s << QString() << 0 << u"热菜.．"_s;
    QTest::newRow("trailing blank") << u"热菜 "_s << QString() << 0 << u"热菜　"_s;
    QTest::newRow("three dots") << u"..."_s << QString() << 0 << u"..．"_s;
    QTest::newRow("dots and blank") << u" .."_s << QString() << 0 << u" .．"_s;
    // With a suffix the dot is no longer trailing, so it stays and the result has two dots.
    QTest::newRow("trailing dot, suffix") << u"红烧肉."_s << JPG << 0 << u"红烧肉..jpg"_s;
    // A device mark and the trailing-dot swap can both apply to one name.
    QTest::newRow("device and trailing dot") << u"CON."_s << QString() << 0 << u"CON_．"_s;

    // No name at all: the row fails. An empty picture name keeps the suffix alone.
    QTest::newRow(".") << u"."_s << JPG << 0 << QString();
    QTest::newRow("..") << u".."_s << JPG << 0 << QString();
    QTest::newRow(".. folder") << u".."_s << QString() << 0 << QString();
    QTest::newRow("empty folder") << QString() << QString() << 0 << QString();
    // An empty picture name keeps its suffix, unlike an empty folder name.
    QTest::newRow("empty picture name") << QString() << JPG << 0 << u".jpg"_s;

    // Too long: 255 bytes of UTF-8 with the suffix and number, cut between
    // characters, never inside one.
    QTest::newRow("300 bytes ASCII") << u"a"_s.repeated(300) << JPG << 0 << u"a"_s.repeated(251) + JPG;
    QTest::newRow("255 bytes fit") << u"a"_s.repeated(251) << JPG << 0 << u"a"_s.repeated(251) + JPG;
    // 菜 takes 3 bytes. 83 × 3 + 4 = 253, while 84 would make 256.
    QTest::newRow("300 bytes Chinese") << u"菜"_s.repeated(100) << JPG << 0 << u"菜"_s.repeated(83) + JPG;
    // " (2).jpg" takes 8 bytes. 82 × 3 + 8 = 254 fits; 83 would make 257.
    QTest::newRow("300 bytes numbered") << u"菜"_s.repeated(100) << JPG << 2 << u"菜"_s.repeated(82) + u" (2).jpg"_s;
    // A folder has no suffix, so 85 × 3 = 255 bytes fit exactly.
    QTest::newRow("long folder") << u"菜"_s.repeated(100) << QString() << 0 << u"菜"_s.repeated(85);
    // Each emoji is 4 UTF-8 bytes and two UTF-16 units. 2 + 62 × 4 + 4 = 254 fits; 63 emoji would
    // make 258.
    QTest::newRow("emoji not split") << u"aa"_s + u"😀"_s.repeated(100) << JPG << 0
                                     << u"aa"_s + u"😀"_s.repeated(62) + JPG;
    // e with a combining acute is 3 bytes per grapheme. 83 graphemes are 249 bytes, plus 4 for the
    // suffix.
    QTest::newRow("accents not split") << u"e\u0301"_s.repeated(100) << JPG << 0 << u"e\u0301"_s.repeated(83) + JPG;
    // A single grapheme longer than the limit is cut between its code points. 1 + 125 × 2 + 4 =
    // 255 bytes.
    QTest::newRow("one grapheme too long") << u"e"_s + u"\u0301"_s.repeated(200) << JPG << 0
                                           << u"e"_s + u"\u0301"_s.repeated(125) + JPG;
    // The length is counted after mapping. "？" is 3 bytes, so 83 fit, where 100 plain "?" (1 byte
    // each) would all fit.
    QTest::newRow("refused characters counted mapped") << u"?"_s.repeated(100) << JPG << 0
                                                       << u"？"_s.repeated(83) + JPG;
    // The added "_" counts too: 5 + 246 + 4 = 255.
    QTest::newRow("device mark counted") << u"NUL."_s + u"x"_s.repeated(300) << JPG << 0
                                         << u"NUL_."_s + u"x"_s.repeated(246) + JPG;
    // 252 bytes plus the dot fit, but no emoji after it does. The cut leaves a trailing dot, which
    // is then swapped for the 3-byte "．", for 255 bytes in all.
    QTest::newRow("cut leaves a trailing dot") << u"x"_s.repeated(252) + u".😀😀"_s << QString() << 0
                                               << u"x"_s.repeated(252) + u"．"_s;
    // The cut leaves "AUX", which is then marked as a device. So the device check runs after the
    // cut.
    QTest::newRow("cut leaves a device") << u"AUXe"_s + u"\u0301"_s.repeated(130) << QString() << 0 << u"AUX_"_s;
}

void TestSavedName::savedName()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QFETCH(int, copy);
    QFETCH(QString, saved);

    // The leading :: calls the free function, not this test slot of the same name.
    const QString result = ::savedName(name, suffix, copy);
    QCOMPARE(result, saved);
    // These two checks hold for every row, including those expected to be empty.
    QVERIFY(result.toUtf8().size() <= FILE_NAME_MAX_UTF8_BYTES);
    QVERIFY(result.size() <= FILE_NAME_MAX_UTF16_UNITS);
}

QTEST_GUILESS_MAIN(TestSavedName)
#include "tst_savedname.moc"
