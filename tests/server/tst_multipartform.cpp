/*
 * Table-driven checks of parseMultipartForm with the boundary "b". Each row gives a raw body,
 * whether it should parse at all, and the name and value pairs that a successful parse must yield,
 * in order. For a refused body only the missing result is checked.
 */
#include "server/multipartform.h"

#include <QTest>

using Fields = QList<QPair<QByteArray, QByteArray>>; // name, value

Q_DECLARE_METATYPE(Fields)

class TestMultipartForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestMultipartForm::parse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<Fields>("fields");

    const QByteArray key = "Content-Disposition: form-data; name=\"key\"\r\n";
    const QByteArray file = "Content-Disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\n";

    // Each value ends at the CRLF before the next delimiter, so "abc" and "JPEG" come out without
    // their trailing line breaks.
    QTest::newRow("two fields") << "--b\r\n" + key + "\r\nabc\r\n--b\r\n" + file + "\r\nJPEG\r\n--b--\r\n" << true
                                << Fields{{"key", "abc"}, {"file", "JPEG"}};
    // Only a line starting with --b ends the value; "--a" and "-b" stay in it, as do the CRLFs
    // around them.
    QTest::newRow("value with line breaks and dashes")
        << "--b\r\n" + key + "\r\n\r\n--a\r\n-b\r\n\r\n--b--" << true << Fields{{"key", "\r\n--a\r\n-b\r\n"}};
    QTest::newRow("empty value") << "--b\r\n" + key + "\r\n\r\n--b\r\n" + file + "\r\nJPEG\r\n--b--" << true
                                 << Fields{{"key", ""}, {"file", "JPEG"}};
    // No empty line after the headers: the value is empty, and it does not
    // swallow the parts after it.
    QTest::newRow("part ends after its headers") << "--b\r\n" + key + "\r\n--b\r\n" + file + "\r\nJPEG\r\n--b--"
                                                 << true << Fields{{"key", ""}, {"file", "JPEG"}};
    // Without the closing --b-- the whole body is refused, not parsed as far as it goes.
    QTest::newRow("no closing delimiter") << "--b\r\n" + key + "\r\nabc\r\n" << false << Fields{};
    // A part with no Content-Disposition name makes the whole form malformed.
    QTest::newRow("unnamed part") << QByteArray("--b\r\n\r\nabc\r\n--b--") << false << Fields{};
}

void TestMultipartForm::parse()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, wellFormed);
    QFETCH(Fields, fields);

    // The boundary is passed without its leading dashes; the bodies above add them.
    const auto parsed = parseMultipartForm(body, "b");
    QCOMPARE(parsed.has_value(), wellFormed);
    if (!parsed)
        return;
    Fields actual;
    for (const FormField &field : *parsed)
        actual.append({field.name, field.value});
    QCOMPARE(actual, fields);
}

QTEST_GUILESS_MAIN(TestMultipartForm)
#include "tst_multipartform.moc"
