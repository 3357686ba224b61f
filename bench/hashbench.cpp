// Hashing throughput of a folder of large pictures, all in the page cache:
// the upload run's hasher with every core against the same with one.
//
//   hashbench [PICTURES] [MIB] [ROUNDS]     (defaults 16, 24, 3)

#include "batch/picturehasher.h"
#include "median.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// Each default stands in for a missing argument; a present but non-numeric argument reads as 0
// through toInt.
const int DEFAULT_PICTURES = 16;
const int DEFAULT_MIB = 24;
const int DEFAULT_ROUNDS = 3;
const qint64 MIB = 1024 * 1024;

// Hashes every file with at most threads at once; the seconds it took.
double hashAll(const QStringList &paths, int threads, QStringList &digests)
{
    PictureHasher hasher;
    hasher.setMaxThreads(threads);
    // One slot per path, so each callback writes by its index and the digests keep the order of
    // paths, whatever order the results arrive in.
    digests = QStringList(paths.size());
    // Counts the results still owed; the callback that brings it to zero ends the event loop
    // below.
    int left = int(paths.size());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < paths.size(); ++i) {
        // The captures are references to locals, which stay valid because exec below does not
        // return until the last callback has called quit.
        hasher.hash(paths.at(i), [&digests, &left, i](const QString &md5) {
            digests[i] = md5;
            if (--left == 0)
                QCoreApplication::quit();
        });
    }
    // Blocks until the last callback quits, so the time measured covers every file from first
    // request to last result.
    QCoreApplication::exec();
    // Nanoseconds to seconds, e.g. 1 500 000 000 ns gives 1.5 s.
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pictures = args.size() > 1 ? args.at(1).toInt() : DEFAULT_PICTURES;
    const int mebibytes = args.size() > 2 ? args.at(2).toInt() : DEFAULT_MIB;
    const int rounds = args.size() > 3 ? args.at(3).toInt() : DEFAULT_ROUNDS;

    QTemporaryDir dir;
    QStringList paths;
    // One MiB buffer, refilled with random words before every write (1 048 576 / 4 = 262 144
    // words), so no two mebibytes of any file repeat.
    QByteArray chunk(MIB, Qt::Uninitialized);
    for (int i = 0; i < pictures; ++i) {
        QFile file(QDir(dir.path()).filePath(QStringLiteral("素材%1.png").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (int m = 0; m < mebibytes; ++m) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()),
                                                  chunk.size() / int(sizeof(quint32)));
            file.write(chunk);
        }
        paths.append(file.fileName());
    }

    const int cores = QThread::idealThreadCount();
    QStringList oneDigests;
    QStringList allDigests;
    // The warm-up's time is discarded and its digests are overwritten in the first round.
    hashAll(paths, cores, allDigests); // every file into the page cache
    QList<double> one;
    QList<double> all;
    // One thread and all cores alternate within each round, so both see the same cache state.
    for (int round = 0; round < rounds; ++round) {
        one.append(hashAll(paths, 1, oneDigests));
        all.append(hashAll(paths, cores, allDigests));
    }

    // With the defaults, 16 × 24 = 384 MiB per run.
    const double totalMib = double(pictures) * mebibytes;
    const double oneS = median(one);
    const double allS = median(all);
    std::printf("%d files of %d MiB in the page cache, %d rounds, medians\n", pictures, mebibytes, rounds);
    std::printf("one thread:  %.2f s  %.0f MiB/s\n", oneS, totalMib / oneS);
    std::printf("%d threads:   %.2f s  %.0f MiB/s\n", cores, allS, totalMib / allS);
    // Above 1 when all cores are faster, e.g. 2.0 s / 0.5 s gives 4.00.
    std::printf("ratio all cores / one: %.2f\n", oneS / allS);
    // Compares the last round of each; an empty entry means a file that got no digest, which
    // counts as disagreement.
    const bool agree = oneDigests == allDigests && !oneDigests.contains(QString());
    std::printf("digests %s\n", agree ? "agree" : "DIFFER");
    return agree ? 0 : 1;
}
