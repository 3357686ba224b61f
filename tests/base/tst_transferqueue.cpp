#include "base/transferqueue.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QTest>
#include <QUrl>

#include <vector>

namespace {

// A reply whose leaving the wire and finishing the test drives by hand.
class ScriptedReply : public QNetworkReply
{
public:
    ScriptedReply() { QNetworkReply::open(QIODevice::ReadOnly); }
    void abort() override {}
    void leaveWire() { Q_EMIT readChannelFinished(); }
    void end()
    {
        setFinished(true);
        Q_EMIT finished();
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

// A download's place on the wire is free once its bytes are in, while its
// last ones are still written and checked; each place is given back once.
class TestTransferQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeIsFreedWhenAReplyLeavesTheWire_andOnlyOnce();
};

void TestTransferQueue::placeIsFreedWhenAReplyLeavesTheWire_andOnlyOnce()
{
    TransferQueue queue(1);
    const QUrl url(QStringLiteral("http://img.zamtu.test/a"));
    std::vector<ScriptedReply *> sent;
    QList<int> finished;
    for (int i = 0; i < 3; ++i) {
        queue.submit(
            url,
            [&sent] {
                sent.push_back(new ScriptedReply);
                return sent.back();
            },
            this, [&finished, i](QNetworkReply *) { finished.append(i); });
    }
    QCOMPARE(sent.size(), size_t(1));

    sent[0]->leaveWire();
    QTRY_COMPARE(sent.size(), size_t(2));
    QVERIFY(finished.isEmpty());

    // Its end gives no second place: the second request holds the one there is.
    sent[0]->end();
    QTRY_COMPARE(finished, QList<int>{0});
    // Whatever it scheduled has run: the queue sends on the next turn.
    QCoreApplication::processEvents();
    QCOMPARE(sent.size(), size_t(2));

    // A reply that finishes without leaving the wire first frees its place then.
    sent[1]->end();
    QTRY_COMPARE(sent.size(), size_t(3));
    sent[2]->leaveWire();
    sent[2]->end();
    QTRY_COMPARE(finished, (QList<int>{0, 1, 2}));
}

QTEST_GUILESS_MAIN(TestTransferQueue)
#include "tst_transferqueue.moc"
