#include "hash/lanemd5.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

// LaneMd5 against Qt's MD5: one stream alone, and many side by side in
// every arrangement of lengths that moves a stream between lanes, joins a
// block from pieces or carries a rest into the next call.
class TestLaneMd5 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneStreamMatchesQt_data();
    void oneStreamMatchesQt();
    void streamsSideBySideMatchQt_data();
    void streamsSideBySideMatchQt();
    void resultLeavesTheStreamOpen();

private:
    static QByteArray randomBytes(qsizetype size, quint32 seed);
    static QString qtMd5(const QByteArray &bytes);
};

QByteArray TestLaneMd5::randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QString TestLaneMd5::qtMd5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

void TestLaneMd5::oneStreamMatchesQt_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");
    // Around the padding's edges (55, 56, 64) and pieces that never hold a block.
    const QList<int> sizes{0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 70000};
    for (const int size : sizes) {
        for (const int piece : {1, 7, 64, 100000})
            QTest::addRow("%d bytes in pieces of %d", size, piece) << size << piece;
    }
}

void TestLaneMd5::oneStreamMatchesQt()
{
    QFETCH(int, size);
    QFETCH(int, piece);
    const QByteArray bytes = randomBytes(size, quint32(size));
    LaneMd5 stream;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        stream.addData(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(piece, bytes.size() - at)));
    QCOMPARE(stream.hexResult(), qtMd5(bytes));
}

void TestLaneMd5::streamsSideBySideMatchQt_data()
{
    QTest::addColumn<int>("streams");
    QTest::addColumn<int>("calls");
    QTest::addColumn<LaneMd5::Lanes>("lanes");
    // Every kind of lanes this processor has: one, SSE2's four, AVX2's
    // eight, eight with AVX-512's instructions.
    const char *const names[] = {"one lane", "SSE2", "AVX2", "AVX-512"};
    for (const LaneMd5::Lanes lanes : LaneMd5::available()) {
        const char *name = names[int(lanes)];
        const int width = LaneMd5::width(lanes);
        QTest::addRow("two, %s", name) << 2 << 1 << lanes;
        QTest::addRow("as many as the lanes and one more, %s", name) << width + 1 << 3 << lanes;
        QTest::addRow("three, fewer than the lanes, %s", name) << 3 << 2 << lanes;
        QTest::addRow("eleven over many calls, %s", name) << 11 << 9 << lanes;
        QTest::addRow("one alone, %s", name) << 1 << 4 << lanes;
    }
}

void TestLaneMd5::streamsSideBySideMatchQt()
{
    QFETCH(int, streams);
    QFETCH(int, calls);
    QFETCH(LaneMd5::Lanes, lanes);
    // Lengths far apart, so that streams run out at different blocks and
    // the ones waiting take their lanes; some with nothing at all.
    QList<QByteArray> contents;
    std::vector<std::unique_ptr<LaneMd5>> hashes;
    for (int i = 0; i < streams; ++i) {
        const qsizetype size = i % 4 == 3 ? 0 : qsizetype(QRandomGenerator(quint32(i)).bounded(1, 20000)) * (i + 1);
        contents.append(randomBytes(size, quint32(100 + i)));
        hashes.push_back(std::make_unique<LaneMd5>());
    }
    QList<qsizetype> fed(streams, 0);
    for (int call = 0; call < calls; ++call) {
        std::vector<LaneMd5::Feed> feeds;
        for (int i = 0; i < streams; ++i) {
            // Each call's share of the stream, cut into uneven pieces.
            const QByteArrayView content(contents.at(i));
            const qsizetype end = call == calls - 1 ? content.size() : content.size() * (call + 1) / calls;
            LaneMd5::Feed feed{hashes[size_t(i)].get(), {}};
            qsizetype at = fed[i];
            for (qsizetype piece = 13 + i; at < end; piece = piece * 3 + 5) {
                const qsizetype take = qMin(piece, end - at);
                feed.pieces.push_back(content.sliced(at, take));
                at += take;
            }
            fed[i] = at;
            feeds.push_back(feed);
        }
        LaneMd5::addSideBySide(feeds, lanes);
    }
    for (int i = 0; i < streams; ++i)
        QCOMPARE(hashes[size_t(i)]->hexResult(), qtMd5(contents.at(i)));
}

void TestLaneMd5::resultLeavesTheStreamOpen()
{
    const QByteArray bytes = randomBytes(300, 7);
    LaneMd5 stream;
    stream.addData(QByteArrayView(bytes).first(100));
    QCOMPARE(stream.hexResult(), qtMd5(bytes.first(100)));
    stream.addData(QByteArrayView(bytes).sliced(100));
    QCOMPARE(stream.hexResult(), qtMd5(bytes));
    stream.reset();
    QCOMPARE(stream.hexResult(), qtMd5(QByteArray()));
}

QTEST_GUILESS_MAIN(TestLaneMd5)
#include "tst_lanemd5.moc"
