#include "base/csvfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray BOM = QByteArrayLiteral("\xEF\xBB\xBF");

} // namespace

class TestCsvFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellIsWrittenAsText_data();
    void cellIsWrittenAsText();
    void fileHoldsExactlyTheRows();
};

void TestCsvFile::cellIsWrittenAsText_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("equals") << QStringLiteral("=1+2") << QByteArray("'=1+2");
    QTest::newRow("plus") << QStringLiteral("+86 138") << QByteArray("'+86 138");
    QTest::newRow("minus") << QStringLiteral("-5") << QByteArray("'-5");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QByteArray("'@SUM(A1)");
    QTest::newRow("tab") << QStringLiteral("\t=cmd") << QByteArray("'\t=cmd");
    // The line break needs quotes too: the mark goes inside them.
    QTest::newRow("carriage return") << QStringLiteral("\r=cmd") << QByteArray("\"'\r=cmd\"");
    QTest::newRow("formula with comma") << QStringLiteral("=a,b") << QByteArray("\"'=a,b\"");
    QTest::newRow("formula with quotes")
        << QStringLiteral("=HYPERLINK(\"http://x\")") << QByteArray("\"'=HYPERLINK(\"\"http://x\"\")\"");
    QTest::newRow("chinese name") << QStringLiteral("红烧排骨") << QByteArray("红烧排骨");
    QTest::newRow("comma and quotes") << QStringLiteral("鱼,\"香\"肉丝") << QByteArray("\"鱼,\"\"香\"\"肉丝\"");
    QTest::newRow("sign inside") << QStringLiteral("a=b-c+d@e") << QByteArray("a=b-c+d@e");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("space first") << QStringLiteral(" =1") << QByteArray(" =1");
    QTest::newRow("line feed first") << QStringLiteral("\n=1") << QByteArray("\"\n=1\"");
    QTest::newRow("quote mark first") << QStringLiteral("'=1") << QByteArray("'=1");
    QTest::newRow("full-width equals") << QStringLiteral("＝1") << QByteArray("＝1");
    QTest::newRow("path") << QStringLiteral("/图片/-1.jpg") << QByteArray("/图片/-1.jpg");
}

// The cell between two plain ones, so that the commas around it show where it
// starts and ends.
void TestCsvFile::cellIsWrittenAsText()
{
    QFETCH(QString, cell);
    QFETCH(QByteArray, written);
    const QList<QStringList> rows{{QStringLiteral("前"), cell, QStringLiteral("后")}};
    QCOMPARE(csvBytes(rows), BOM + "前," + written + ",后\r\n");
}

void TestCsvFile::fileHoldsExactlyTheRows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("结果.csv"));
    const QList<QStringList> rows{
        {QStringLiteral("分类"), QStringLiteral("菜名"), QStringLiteral("状态")},
        {QStringLiteral("热菜"), QStringLiteral("=cmd|' /C calc'!A0"), QStringLiteral("下载失败")},
        {QStringLiteral("-凉菜"), QStringLiteral("拍黄瓜"), QString()},
    };
    QString error;
    QVERIFY2(writeCsvFile(path, rows, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), BOM
                                 + "分类,菜名,状态\r\n"
                                   "热菜,'=cmd|' /C calc'!A0,下载失败\r\n"
                                   "'-凉菜,拍黄瓜,\r\n");
}

QTEST_GUILESS_MAIN(TestCsvFile)
#include "tst_csvfile.moc"
