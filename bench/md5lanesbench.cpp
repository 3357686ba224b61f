// Times the MD5 of several pictures in memory, one after another through
// LibraryMd5 and side by side through LaneMd5, alternating the two in each
// round. Usage: md5lanesbench [streams] [size MiB] [rounds]
#include "hash/lanemd5.h"
#include "hash/librarymd5.h"
#include "median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int DEFAULT_STREAMS = 6;
const int DEFAULT_SIZE_MIB = 64;
const int DEFAULT_ROUNDS = 5;
const qint64 MIB = 1024 * 1024;
// As a download hands its bytes on: pieces of the network's read size.
const qsizetype PIECE_BYTES = 64 * 1024;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int streams = args.size() > 1 ? args.at(1).toInt() : DEFAULT_STREAMS;
    const int sizeMib = args.size() > 2 ? args.at(2).toInt() : DEFAULT_SIZE_MIB;
    const int rounds = args.size() > 3 ? args.at(3).toInt() : DEFAULT_ROUNDS;

    // Every stream hashes this same buffer, so all streams must end with the same digest.
    QByteArray bytes(sizeMib * MIB, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / qsizetype(sizeof(quint32)));
    QList<double> oneByOne;
    QList<double> sideBySide;
    QString expected;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Each stream is hashed to its end before the next begins; expected keeps the last digest,
        // which equals all the others.
        for (int s = 0; s < streams; ++s) {
            LibraryMd5 hash;
            for (qsizetype at = 0; at < bytes.size(); at += PIECE_BYTES)
                hash.addData(QByteArrayView(bytes).sliced(at, qMin(PIECE_BYTES, bytes.size() - at)));
            expected = hash.hexResult();
        }
        oneByOne.append(double(timer.nsecsElapsed()) / 1e9);

        // start() restarts the timer, so the side-by-side time leaves out the one-by-one streams.
        timer.start();
        // Creating the hashers falls inside the timed span.
        std::vector<std::unique_ptr<LaneMd5>> hashes;
        for (int s = 0; s < streams; ++s)
            hashes.push_back(std::make_unique<LaneMd5>());
        // Each piece is handed to every hasher in one addSideBySide call, the same bytes for each
        // stream at the same offset.
        for (qsizetype at = 0; at < bytes.size(); at += PIECE_BYTES) {
            std::vector<LaneMd5::Feed> feeds;
            for (const auto &hash : hashes)
                feeds.push_back({hash.get(), {QByteArrayView(bytes).sliced(at, qMin(PIECE_BYTES, bytes.size() - at))}});
            LaneMd5::addSideBySide(feeds);
        }
        sideBySide.append(double(timer.nsecsElapsed()) / 1e9);
        // Checked after the timer is read, so comparing digests costs nothing in the figures.
        for (const auto &hash : hashes) {
            if (hash->hexResult() != expected) {
                std::fprintf(stderr, "md5lanesbench: side by side gave %s, one by one %s\n",
                             qPrintable(hash->hexResult()), qPrintable(expected));
                return 1;
            }
        }
    }
    // With the defaults, 6 × 64 = 384 MiB per walk.
    const double total = double(streams) * double(sizeMib);
    const double one = median(oneByOne);
    const double side = median(sideBySide);
    std::printf("%d streams of %d MiB, %d lanes: one by one %.3f s (%.0f MiB/s), side by side %.3f s (%.0f MiB/s); "
                "side by side / one by one = %.2f\n",
                streams, sizeMib, LaneMd5::width(), one, total / one, side, total / side, side / one);
    return 0;
}
