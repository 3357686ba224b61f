#include "net/transferqueue.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QTest>
#include <QUrl>

#include <algorithm>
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

// Submits count requests for one host: each sends a ScriptedReply, kept in
// sent, and its number goes into finished when it is answered.
void submitScripted(TransferQueue &queue, int count, const QObject *context, std::vector<ScriptedReply *> &sent,
                    QList<int> &finished)
{
    const QUrl url(QStringLiteral("http://img.zamtu.test/a"));
    for (int i = 0; i < count; ++i) {
        queue.submit(
            url,
            [&sent] {
                sent.push_back(new ScriptedReply);
                return sent.back();
            },
            context, [&finished, i](QNetworkReply *) { finished.append(i); });
    }
}

} // namespace

// A download's place on the wire is free once its bytes are in, while its
// last ones are still written and checked; each place is given back once.
class TestTransferQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeIsFreedWhenAReplyLeavesTheWire_andOnlyOnce();
    void atMostTheLimitFinishOffTheWire_theNextWaitsForOneOfThem();
};

void TestTransferQueue::placeIsFreedWhenAReplyLeavesTheWire_andOnlyOnce()
{
    TransferQueue queue(1);
    std::vector<ScriptedReply *> sent;
    QList<int> finished;
    submitScripted(queue, 3, this, sent, finished);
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

// Off the wire, a download still holds bytes its disk has not taken: when
// the disk is slower than the network, freeing every such place would pile
// up a whole batch of them in memory.
void TestTransferQueue::atMostTheLimitFinishOffTheWire_theNextWaitsForOneOfThem()
{
    TransferQueue queue(2);
    std::vector<ScriptedReply *> sent;
    QList<int> finished;
    submitScripted(queue, 8, this, sent, finished);
    QCOMPARE(sent.size(), size_t(2));
    sent[0]->leaveWire();
    sent[1]->leaveWire();
    QTRY_COMPARE(sent.size(), size_t(4));

    // Two finish off the wire already: these two keep their places.
    sent[2]->leaveWire();
    sent[3]->leaveWire();
    QCoreApplication::processEvents();
    QCOMPARE(sent.size(), size_t(4));

    // One finishing ends: the first waiting takes its turn off the wire.
    sent[0]->end();
    QTRY_COMPARE(sent.size(), size_t(5));
    sent[2]->end();
    QTRY_COMPARE(sent.size(), size_t(6));
    QCOMPARE(finished, (QList<int>{0, 2}));

    // One that ends while still waiting gives its place as any reply does,
    // and is not let off the wire later.
    sent[4]->leaveWire();
    sent[4]->end();
    QTRY_COMPARE(sent.size(), size_t(7));
    sent[1]->end();
    QCoreApplication::processEvents();
    QCOMPARE(sent.size(), size_t(7));
    sent[5]->end();
    QTRY_COMPARE(sent.size(), size_t(8));

    for (const int i : {3, 6, 7})
        sent[i]->end();
    QTRY_COMPARE(finished.size(), 8);
    std::sort(finished.begin(), finished.end());
    QCOMPARE(finished, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

QTEST_GUILESS_MAIN(TestTransferQueue)
#include "tst_transferqueue.moc"
