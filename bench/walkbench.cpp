// The walk-and-hash phase of an upload run over a folder of small pictures:
// the first run, which reads every picture, against a second one over the
// unchanged folder, which finds them all in the hash cache. The phase ends
// when the walk is over and every picture has its MD5. The probes go to a
// server that takes them and never answers, and the hashes are not held back
// for them: neither run's figure holds any network time.
//
//   walkbench [PICTURES] [cold] [BYTES]     (defaults 20000, warm, about 4 KiB)
//
// With "cold" each run starts with the pictures out of the page cache
// (posix_fadvise DONTNEED on every file), as a nightly run over the day's
// pictures meets them; without, every picture is in the page cache. BYTES
// pads every picture to that size.
//
// Each run starts with the database's write-ahead log folded back into the
// database, as a run a day after the last one does: without, the second run
// would share the machine with the checkpoint of the first run's writes.
//
// Each figure is the median of WALKBENCH_ROUNDS rounds (default 5) of a first
// run, with the hash cache emptied, and a second run.
//
// With WALKBENCH_PAUSE set it waits a few seconds before the first second
// run, for a profiler to be attached to it.

#include "api/api.h"
#include "api/session.h"
#include "batch/filemd5.h"
#include "batch/upload/uploadrun.h"
#include "net/networksetup.h"
#include "storage/ossapi.h"
#include "store/database.h"
#include "median.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const int DEFAULT_PICTURES = 20000;
const int PICTURE_WIDTH = 1500;
const int PICTURE_HEIGHT = 600;
const int NAME_DIGITS = 6;
const int PROFILER_PAUSE_S = 3;
const int DEFAULT_ROUNDS = 5;

struct Phase
{
    double seconds = 0;
    qint64 bytesRead = 0;
    int pictures = 0;
};

// Drops the files' pages from the page cache, as far as the system lets it.
void evict(const QStringList &paths)
{
#ifdef Q_OS_UNIX
    for (const QString &path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
#else
    Q_UNUSED(paths);
#endif
}

// Lets the previous run's leftovers go before a run starts: its stopped
// transfers and their deferred deletions, its worker threads, and its writes,
// with the write-ahead log folded back into the database.
void settle(Database &database)
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThreadPool::globalInstance()->waitForDone();
    QSqlQuery(database.connection()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// One upload run until its walk is over and every picture is hashed.
Phase walkAndHash(Api &api, OSSApi &ossApi, Database &database, const QString &folder, int expected)
{
    UploadRun run(&api, &ossApi, &database);
    RunPolicy unbounded;
    unbounded.hashAhead = std::numeric_limits<int>::max();
    run.setPolicy(unbounded);
    Phase phase;
    bool walked = false;
    auto check = [&] {
        if (walked && phase.pictures == expected)
            QCoreApplication::quit();
    };
    QObject::connect(&run, &UploadRun::logLine, &run, [&](const QString &line) {
        if (line.startsWith(QStringLiteral("开始上传：")))
            ++phase.pictures;
        else if (line == QStringLiteral("图片读取完毕！"))
            walked = true;
        check();
    });
    const qint64 before = pictureBytesRead();
    QElapsedTimer clock;
    clock.start();
    run.start(folder);
    QCoreApplication::exec();
    phase.seconds = clock.nsecsElapsed() / 1e9;
    phase.bytesRead = pictureBytesRead() - before;
    run.stop();
    return phase;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = app.arguments().size() > 1 ? app.arguments().at(1).toInt() : DEFAULT_PICTURES;
    const bool cold = app.arguments().value(2) == QLatin1String("cold");
    const qint64 padTo = app.arguments().value(3).toLongLong();
    const int rounds = qEnvironmentVariableIsSet("WALKBENCH_ROUNDS")
        ? qMax(1, qEnvironmentVariableIntValue("WALKBENCH_ROUNDS"))
        : DEFAULT_ROUNDS;

    QTemporaryDir work;
    const QString folder = QDir(work.path()).filePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    QImage image(PICTURE_WIDTH, PICTURE_HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Files of an hour ago: changed long enough before they are hashed that
    // the cache trusts them.
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    qint64 totalBytes = 0;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("素材图片%1.png").arg(i, NAME_DIGITS, 10, QLatin1Char('0'))));
        QByteArray bytes = png + QByteArray::number(i);
        if (padTo > bytes.size())
            bytes.append(QByteArray(padTo - bytes.size(), char(i)));
        // Written out before the time is set: a later flush would set it anew.
        if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size() || !file.flush()
            || !file.setFileTime(hourAgo, QFileDevice::FileModificationTime))
            return 1;
        totalBytes += bytes.size();
        paths.append(file.fileName());
    }

    // A server that takes every connection and never answers.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(silent.serverPort()));
    Database database;
    if (!database.open(work.path()))
        return 1;
    NetworkSetup network;    Api api(network);
    Session apiSession(&api);
    api.setGate(&apiSession);
    OSSApi ossApi(network);

    // Rounds of a first run (the cache emptied) and a second: the machine's
    // noise moves single runs by a third and more, the medians much less.
    QList<double> firsts;
    QList<double> seconds;
    Phase first;
    Phase second;
    bool complete = true;
    for (int round = 1; round <= rounds; ++round) {
        QSqlQuery(database.connection()).exec(QStringLiteral("delete from hashes"));
        if (cold)
            evict(paths);
        settle(database);
        first = walkAndHash(api, ossApi, database, folder, count);
        if (round == 1 && qEnvironmentVariableIsSet("WALKBENCH_PAUSE")) {
            // A profiler may be attached now (perf record -p PID) for the second run alone.
            std::fprintf(stderr, "second run in %d s (pid %lld)\n", PROFILER_PAUSE_S,
                         QCoreApplication::applicationPid());
            QThread::sleep(PROFILER_PAUSE_S);
        }
        if (cold)
            evict(paths);
        settle(database);
        second = walkAndHash(api, ossApi, database, folder, count);
        complete = complete && first.pictures == count && second.pictures == count;
        firsts.append(first.seconds);
        seconds.append(second.seconds);
        std::printf("round %d: first run %.2f s, second run %.2f s, ratio %.1f\n", round, first.seconds,
                    second.seconds, first.seconds / second.seconds);
    }
    std::printf("%d pictures of %lld bytes each (%.1f MiB), %s\n", count,
                static_cast<long long>(totalBytes / count), totalBytes / 1048576.0,
                cold ? "out of the page cache at the start of each run" : "all in the page cache");
    std::printf("first run:  walk and hash %.2f s (median of %d), %lld bytes of pictures read\n", median(firsts),
                rounds, static_cast<long long>(first.bytesRead));
    std::printf("second run: walk and hash %.2f s (median of %d), %lld bytes of pictures read (%.2f %%)\n",
                median(seconds), rounds, static_cast<long long>(second.bytesRead),
                100.0 * double(second.bytesRead) / double(totalBytes));
    std::printf("ratio first / second (medians): %.1f\n", median(firsts) / median(seconds));
    return complete ? 0 : 1;
}
