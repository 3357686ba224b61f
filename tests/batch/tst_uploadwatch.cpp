// An upload run that goes on watching its folder: pictures are taken once
// they have settled, each once, through the same pipeline; what is being
// written, renamed in or locked by others is left alone until it is a
// finished picture.

#include "api/session.h"
#include "batch/sendpolicy.h"
#include "net/networksetup.h"
#include "picturefiles.h"
#include "storagestandin.h"

#include "api/api.h"
#include "base/constants.h"
#include "batch/upload/folderwatch.h"
#include "batch/upload/uploadrun.h"
#include "storage/ossapi.h"
#include "store/database.h"
#include "store/history.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const int RUN_MS = 30000;
// First value of the watch timing, passed with GATHER_MS and the rescan period to setTiming; the
// quiet waits below last this plus two to four GATHER_MS, e.g. 400 + 2 × 100 = 600 ms.
const int SETTLE_MS = 400;
const int GATHER_MS = 100;
// The slow write comes in 8 pieces 200 ms apart, about 1.6 s in all, and each gap is shorter than
// the 400 ms SETTLE_MS.
const int PIECES = 8;
const int PIECE_MS = 200;
// Rescans never come by themselves while a test runs: it makes them
// (rescanNow). A picture waits at most a day, 48 such rescans.
const int NO_RESCAN_MS = 30 * 60 * 1000;

// Takes the list by value and sorts that copy, so name lists can be compared whatever order the
// registrations arrived in.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Each slot runs against a fresh database, fresh temporary folders and an UploadRun built in init;
// the StorageStandIn records the probes, uploads and registrations that the checks read.
class TestUploadWatch : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void slowlyWrittenPictureIsSentOnceComplete();
    void picturesThatAppearAreEachSentOnce_data();
    void picturesThatAppearAreEachSentOnce();
    void pictureChangedWhileSentIsSentAgain();
    void pictureFailedOnTheWayIsTakenAgainAtTheNextRescan();
    void refusedPictureWaitsGrowingRescansUntilItsFileChanges();
    void longWatchKeepsOnlyTheLatestFinishedPictures();
    void withoutNotificationsTheRescanFindsPicturesAndSaysSoOnce();
    void stopEndsTheWatchWithEveryPictureFinal();
    void removedFolderEndsTheRunWithAMessage();
    void folderRemovedAndMadeAgainIsWatchedAgain();
    void picturesNeverToBeSentThatAppearAreLeftOutOnce();
    void partialAndLockNamesAreNeverOffered_data();
    void partialAndLockNamesAreNeverOffered();
    void timetableMinuteOffSendsNothingThenEverything();

private:
    // Starts a watch over the pictures folder and waits until it watches.
    void startWatching(int rescanMs = WATCH_RESCAN_MS, bool notifications = true);
    // Collects the name half (second) of each registration, in registration order; the first half
    // is the md5.
    QStringList registeredNames() const;
    int uploadsOf(const QString &md5) const;

    // Installed once for the whole case and reset before each slot; its scripts, failingUploads
    // and answerAll settings shape the answers the run gets.
    StorageStandIn standIn;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<QTemporaryDir> picturesDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<Api> api;
    Session *session = nullptr;
    // Made in init with the session; the timetable slot replaces its clock and schedule.
    SendPolicy *sending = nullptr;
    std::unique_ptr<OSSApi> ossApi;
    std::unique_ptr<UploadRun> run;
    // Every notice line the run emits during one slot; the checks compare it whole, so an extra or
    // repeated notice fails them.
    QStringList notices;
};

void TestUploadWatch::initTestCase()
{
    // Installed once; init only resets it, so what one slot scripted never reaches the next.
    standIn.install();
}

void TestUploadWatch::init()
{
    // Each slot gets its own data and pictures folders, and cleanup removes them again.
    dataDir = std::make_unique<QTemporaryDir>();
    picturesDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid() && picturesDir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dataDir->path()));
    standIn.reset();
    // Session, SendPolicy and UploadRun each take pointers to objects made before them, so this
    // order of construction is needed.
    api = std::make_unique<Api>(network);
    session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    api->setGate(session);
    sending = new SendPolicy(session, nullptr, api.get()); // the runs wait while the login has lapsed
    ossApi = std::make_unique<OSSApi>(network);
    run = std::make_unique<UploadRun>(api.get(), ossApi.get(), database.get());
    run->setSendPolicy(sending);
    // One retry 20 ms after a failed try, so a picture gets two tries in a row: two scripted 500
    // answers make exactly one failure.
    RunPolicy policy;
    policy.retryDelaysMs = {20};
    run->setPolicy(policy);
    // Keeps the run alive after its first pass over the folder, so pictures that appear later are
    // taken too.
    run->setWatch(true);
    notices.clear();
    connect(run.get(), &UploadRun::notice, this, [this](const QString &line) { notices.append(line); });
}

void TestUploadWatch::cleanup()
{
    // The run goes first, while the apis and database it was built on still exist.
    run.reset();
    ossApi.reset();
    api.reset();
    database.reset();
    // The pictures tree can hold names written as raw bytes; it is removed before the
    // QTemporaryDir that owns it is dropped.
    removeNativeTree(picturesDir->path());
    picturesDir.reset();
    dataDir.reset();
}

void TestUploadWatch::startWatching(int rescanMs, bool notifications)
{
    // Timing and notification mode are set before start, so the first look already uses them.
    run->folderWatch()->setTiming({SETTLE_MS, GATHER_MS, rescanMs});
    run->folderWatch()->setNotifications(notifications);
    // The spy exists before start, so the watchingChanged that start causes cannot be missed.
    QSignalSpy watching(run.get(), &UploadRun::watchingChanged);
    // start answers an empty string when it accepts the folder; any other text fails the check and
    // shows as the message.
    QCOMPARE(run->start(picturesDir->path()), QString());
    QVERIFY(watching.wait(RUN_MS));
    // The first emission must carry true: watching began, not ended.
    QCOMPARE(watching.first().first().toBool(), true);
    QVERIFY(run->isRunning() && run->isWatching());
}

QStringList TestUploadWatch::registeredNames() const
{
    QStringList names;
    for (const auto &registration : standIn.registrations)
        names.append(registration.second);
    return names;
}

int TestUploadWatch::uploadsOf(const QString &md5) const
{
    return int(standIn.uploads.count(md5));
}

void TestUploadWatch::slowlyWrittenPictureIsSentOnceComplete()
{
    startWatching();
    // The PNG plus 64 KiB of 'x' gives the slow writer enough bytes that every piece before the
    // last leaves a partial file.
    const QByteArray bytes = pngBytes(1500, 600) + QByteArray(64 * 1024, 'x');
    const QString path = picturesDir->filePath(QStringLiteral("慢慢写.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One piece every so often, as a slow copy writes it; none is a picture
    // the watch may take.
    int written = 0;
    QTimer writer;
    connect(&writer, &QTimer::timeout, this, [&] {
        // Rounds the piece up by one so that 8 pieces cover the whole: for 100 bytes a piece is
        // 13, and the eighth mid, from 91, returns the last 9.
        const qsizetype piece = bytes.size() / PIECES + 1;
        file.write(bytes.mid(written * piece, piece));
        // Flushed so each piece reaches the file at its tick and the watch sees the file grow.
        file.flush();
        if (++written == PIECES) {
            file.close();
            writer.stop();
        }
    });
    writer.start(PIECE_MS);
    // Waits until the eighth piece has closed the file; only then are the results checked.
    QTRY_VERIFY_WITH_TIMEOUT(!file.isOpen(), RUN_MS);

    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 1, RUN_MS);
    QCOMPARE(standIn.uploads, QStringList{md5Hex(bytes)});
    QCOMPARE(registeredNames(), QStringList{QStringLiteral("慢慢写.png")});
    // One probe, of the finished bytes: no partial content was hashed and sent.
    QCOMPARE(standIn.probes, QStringList{md5Hex(bytes)});
    QVERIFY(run->isRunning());
}

void TestUploadWatch::picturesThatAppearAreEachSentOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("count");
    QTest::newRow("renamed into the folder") << "rename" << 1;
    QTest::newRow("partial download renamed to its name") << "partial" << 1;
    QTest::newRow("a new sub-folder with pictures") << "subfolder" << 10;
    QTest::newRow("500 dropped at once") << "many" << 500;
}

void TestUploadWatch::picturesThatAppearAreEachSentOnce()
{
    QFETCH(QString, how);
    QFETCH(int, count);
    // A folder beside the pictures folder, outside the watched tree, from which a finished file is
    // moved in.
    QTemporaryDir elsewhere(picturesDir->path() + QStringLiteral("/../elsewhere-XXXXXX"));
    QVERIFY(elsewhere.isValid());
    startWatching();

    const QByteArray png = pngBytes(1500, 600);
    QStringList expected;
    if (how == QLatin1String("rename")) {
        // The suffix after the PNG bytes gives each case its own md5.
        const QString written = writeFile(elsewhere.filePath(QStringLiteral("搬来的.png")), png + "rename");
        QVERIFY(QFile::rename(written, picturesDir->filePath(QStringLiteral("搬来的.png"))));
        expected.append(QStringLiteral("搬来的.png"));
    } else if (how == QLatin1String("partial")) {
        // Written under a download name, which the watch does not offer, then renamed to the
        // picture name.
        const QString partial = writeFile(picturesDir->filePath(QStringLiteral("下载中.png.crdownload")), png + "part");
        QVERIFY(QFile::rename(partial, picturesDir->filePath(QStringLiteral("下载中.png"))));
        expected.append(QStringLiteral("下载中.png"));
    } else {
        const QString folder = how == QLatin1String("subfolder") ? picturesDir->filePath(QStringLiteral("新目录"))
                                                                  : picturesDir->path();
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("新图%1.png").arg(i);
            // The index after the PNG bytes gives each of the count pictures its own content and
            // md5.
            writeFile(QDir(folder).filePath(name), png + QByteArray::number(i));
            expected.append(name);
        }
    }

    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), count, RUN_MS);
    QCOMPARE(sorted(registeredNames()), sorted(expected));
    QCOMPARE(standIn.uploads.size(), count);
    // The succeeded counter may lag the registrations, so it is awaited on its own.
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().succeeded, count, RUN_MS);
    // Nothing more comes of it.
    QTest::qWait(SETTLE_MS + 2 * GATHER_MS);
    QCOMPARE(standIn.registrations.size(), count);
}

void TestUploadWatch::pictureChangedWhileSentIsSentAgain()
{
    const QByteArray first = pngBytes(1500, 600) + "first";
    const QByteArray second = pngBytes(1500, 600) + "second";
    // A 1 s delay on the first content's upload leaves room to overwrite the file while that
    // upload is under way.
    ScriptedResponse slow = ScriptedResponse::withStatus(204);
    slow.delayMs = 1000;
    standIn.script(StorageStandIn::Upload, md5Hex(first), {slow});
    startWatching();
    const QString path = writeFile(picturesDir->filePath(QStringLiteral("改动.png")), first);

    QTRY_COMPARE_WITH_TIMEOUT(uploadsOf(md5Hex(first)), 1, RUN_MS);
    writeFile(path, second);

    QTRY_COMPARE_WITH_TIMEOUT(uploadsOf(md5Hex(second)), 1, RUN_MS);
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 2, RUN_MS);
    QCOMPARE(standIn.registrations.last().first, md5Hex(second));
    // Both contents are registered, the newer last, yet the first is uploaded once and the run
    // counts a single picture, numbered 1, that holds the newer md5.
    QCOMPARE(uploadsOf(md5Hex(first)), 1);
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().succeeded, 1, RUN_MS);
    QCOMPARE(run->counters().total, 1);
    QCOMPARE(run->picture(1)->md5, md5Hex(second));
}

void TestUploadWatch::pictureFailedOnTheWayIsTakenAgainAtTheNextRescan()
{
    // The bucket answers 500 to both tries, then takes it: a service in
    // trouble is not held against the picture.
    const QByteArray bytes = pngBytes(1500, 600) + "failed on the way";
    standIn.script(StorageStandIn::Upload, md5Hex(bytes),
                   {ScriptedResponse::withStatus(500, "<Error/>"), ScriptedResponse::withStatus(500, "<Error/>"),
                    ScriptedResponse::withStatus(204)});
    // NO_RESCAN_MS keeps rescans away, so the second look happens only at rescanNow.
    startWatching(NO_RESCAN_MS);
    writeFile(picturesDir->filePath(QStringLiteral("先失败.png")), bytes);

    // Two 500s use up the try and the one retry from init's policy, so the picture counts as
    // failed and nothing is registered.
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().failed, 1, RUN_MS);
    QCOMPARE(standIn.registrations.size(), 0);
    run->folderWatch()->rescanNow();
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 1, RUN_MS);
    // Three uploads: the two failed ones and the 204 taken at the rescan.
    QCOMPARE(uploadsOf(md5Hex(bytes)), 3);
    // Still one picture: it failed, then succeeded.
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().succeeded, 1, RUN_MS);
    // The counters show the picture's latest state, so failed falls back to 0 once it succeeds.
    QCOMPARE(run->counters().failed, 0);
    QCOMPARE(run->counters().total, 1);
}

void TestUploadWatch::refusedPictureWaitsGrowingRescansUntilItsFileChanges()
{
    const QByteArray bytes = pngBytes(1500, 600) + "refused";
    const QString md5 = md5Hex(bytes);
    standIn.failingUploads.insert(md5); // 403, every time
    startWatching(NO_RESCAN_MS);
    const QString path = writeFile(picturesDir->filePath(QStringLiteral("总被拒.png")), bytes);
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().failed, 1, RUN_MS);
    // A 403 is not retried as the 500 was: one upload only, even with a retry delay set.
    QCOMPARE(uploadsOf(md5), 1);

    // Each rescan offers it; the run takes it, or holds it back while it waits.
    QSignalSpy offered(run->folderWatch(), &FolderWatch::settled);
    // Returns true when the rescan's settled signal names this file and the run opened picture 1
    // for a try, after waiting for that try to close; returns false when nothing was offered,
    // another path was offered, or the run held the picture back.
    const auto rescan = [&]() -> bool {
        offered.clear();
        run->folderWatch()->rescanNow();
        if (!offered.wait(RUN_MS) || offered.first().first().toString() != QFileInfo(path).absoluteFilePath())
            return false;
        const bool taken = run->picture(1)->isOpen();
        if (taken && !QTest::qWaitFor([this] { return !run->picture(1)->isOpen(); }, RUN_MS))
            return false;
        return taken;
    };
    // Waits 1 rescan, then 3, then 9.
    QList<bool> taken;
    // 16 rescans: each wait ends in one try, so wait 1 gives false, true; wait 3 gives three
    // false, then true; wait 9 gives nine false, then true. The three tries plus the first make 4
    // uploads.
    for (int i = 0; i < 2 + 4 + 10; ++i)
        taken.append(rescan());
    const QList<bool> expected{false, true, false, false, false, true, false, false, false, false,
                               false, false, false, false, false, true};
    QCOMPARE(taken, expected);
    QCOMPARE(uploadsOf(md5), 4);
    QCOMPARE(standIn.registrations.size(), 0);

    // The history says when it will be tried next: after 27 rescans.
    const QList<HistoryEntry> newest = History(*database).page({}, 0, 1);
    QCOMPARE(newest.size(), 1);
    QCOMPARE(newest.first().status, QStringLiteral("OSS失败"));
    QCOMPARE(newest.first().reason, QStringLiteral("HTTP 403"));
    const qint64 wait = newest.first().nextTryMs - newest.first().timeMs;
    // The waits triple, 1, 3, 9, so the next is 27 rescans: 27 × 1,800,000 = 48,600,000 ms; the
    // bound allows up to one more rescan and 1000 ms.
    QVERIFY2(wait >= 27LL * NO_RESCAN_MS && wait <= 28LL * NO_RESCAN_MS + 1000, qPrintable(QString::number(wait)));

    // A change of its file ends the wait: the next look takes it, 26
    // rescans early.
    const QByteArray changed = pngBytes(1500, 600) + "changed";
    writeFile(path, changed);
    run->folderWatch()->rescanNow();
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 1, RUN_MS);
    QCOMPARE(uploadsOf(md5Hex(changed)), 1);
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().succeeded, 1, RUN_MS);
    // Still one picture at that path, now succeeded.
    QCOMPARE(run->counters().total, 1);
}

void TestUploadWatch::longWatchKeepsOnlyTheLatestFinishedPictures()
{
    const int kept = 500;
    const int batches = 5;
    const int perBatch = 1000;
    RunPolicy policy;
    policy.retryDelaysMs = {20};
    // The run keeps only the 500 latest finished pictures, while the history keeps every entry.
    policy.keptFinished = kept;
    run->setPolicy(policy);
    startWatching();

    const QByteArray png = pngBytes(1500, 600);
    for (int batch = 0; batch < batches; ++batch) {
        for (int i = 0; i < perBatch; ++i) {
            const int n = batch * perBatch + i;
            writeFile(picturesDir->filePath(QStringLiteral("批%1图%2.png").arg(batch).arg(i)), png + QByteArray::number(n));
        }
        // Each batch of 1000 is awaited for up to 4 × RUN_MS, 120 s.
        QTRY_COMPARE_WITH_TIMEOUT(run->counters().succeeded, (batch + 1) * perBatch, 4 * RUN_MS);
        // The export lists only what is kept: the latest finished pictures.
        QCOMPARE(run->resultRows().size() - 1, kept);
        QCOMPARE(run->counters().total, (batch + 1) * perBatch);
        QCOMPARE(run->counters().finished, (batch + 1) * perBatch);
    }
    // Picture 1 has been dropped while picture 5000 remains: numbers are not reused as old
    // pictures go.
    QVERIFY(run->picture(1) == nullptr);
    QVERIFY(run->picture(batches * perBatch) != nullptr);
    QVERIFY(run->isRunning());

    run->stop();
    History history(*database);
    HistoryFilter uploaded;
    uploaded.status = QStringLiteral("上传成功");
    // The history still has all 5000 entries, each an upload success, though the run kept 500.
    QCOMPARE(history.count(uploaded), batches * perBatch);
    QCOMPARE(history.count({}), batches * perBatch);
    QCOMPARE(standIn.registrations.size(), batches * perBatch);
    // The summary counts all 5000, not only the kept ones.
    QVERIFY2(run->summary().startsWith(QStringLiteral("上传已停止：总图片 5000，已经存在 0，上传失败 0，上传成功 5000，")),
             qPrintable(run->summary()));
}

void TestUploadWatch::withoutNotificationsTheRescanFindsPicturesAndSaysSoOnce()
{
    // Rescans every 700 ms; with notifications off, the run says once how often it checks, and the
    // notice gives that period as 1 second.
    const int rescanMs = 700;
    startWatching(rescanMs, false);
    QCOMPARE(notices, QStringList{QStringLiteral("无法监视全部文件夹，改为每 1 秒检查一次")});
    writeFile(picturesDir->filePath(QStringLiteral("等检查.png")), pngBytes(1500, 600) + "rescan");

    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 1, RUN_MS);
    // Two more rescans pass after the picture was sent: neither sends it again nor repeats the
    // notice.
    QSignalSpy rescans(run->folderWatch(), &FolderWatch::rescanning);
    QVERIFY(rescans.wait(RUN_MS));
    QVERIFY(rescans.wait(RUN_MS));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(standIn.registrations.size(), 1);
}

void TestUploadWatch::stopEndsTheWatchWithEveryPictureFinal()
{
    // Every probe hangs, so both pictures stay mid-way until stop.
    standIn.answerAll(StorageStandIn::Probe, ScriptedResponse::hanging());
    writeFile(picturesDir->filePath(QStringLiteral("早有的.png")), pngBytes(1500, 600) + "before");
    startWatching();
    writeFile(picturesDir->filePath(QStringLiteral("后来的.png")), pngBytes(1500, 600) + "after");
    // Waits until both the picture found at start and the one written afterwards have been probed.
    QTRY_COMPARE_WITH_TIMEOUT(standIn.probes.size(), 2, RUN_MS);

    QSignalSpy watching(run.get(), &UploadRun::watchingChanged);
    // stop returns with the run already stopped, so the checks right after it need no waiting.
    run->stop();
    QVERIFY(!run->isRunning());
    QVERIFY(!run->isWatching());
    QCOMPARE(watching.size(), 1);
    // Both hanging pictures end as stopped, so finished reaches total.
    QCOMPARE(run->counters().stopped, 2);
    QCOMPARE(run->counters().finished, run->counters().total);
    QVERIFY2(run->summary().startsWith(QStringLiteral("上传已停止：总图片 2，")), qPrintable(run->summary()));
    // Nothing is taken after the stop.
    writeFile(picturesDir->filePath(QStringLiteral("停止后.png")), pngBytes(1500, 600) + "late");
    // A file written after the stop is not counted: total stays 2.
    QTest::qWait(SETTLE_MS + 3 * GATHER_MS);
    QCOMPARE(run->counters().total, 2);
}

void TestUploadWatch::removedFolderEndsTheRunWithAMessage()
{
    startWatching();
    QSignalSpy finished(run.get(), &UploadRun::finished);
    // Removing the watched folder itself ends the run; the finished signal is awaited.
    QVERIFY(QDir(picturesDir->path()).removeRecursively());

    QVERIFY(finished.wait(RUN_MS));
    QCOMPARE(notices, QStringList{QStringLiteral("监视的文件夹已不存在：") + picturesDir->path()});
    QVERIFY(!run->isRunning());
    // The vanished folder counts as a failure of the run.
    QVERIFY(run->hasFailures());
}

void TestUploadWatch::folderRemovedAndMadeAgainIsWatchedAgain()
{
    const QString sub = picturesDir->filePath(QStringLiteral("子目录"));
    // The sub-folder exists with one picture before the watch starts.
    writeFile(QDir(sub).filePath(QStringLiteral("旧.png")), pngBytes(1500, 600) + "old");
    startWatching();
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 1, RUN_MS);

    // The sub-folder is removed, then written again at once with a new picture.
    QVERIFY(QDir(sub).removeRecursively());
    writeFile(QDir(sub).filePath(QStringLiteral("新.png")), pngBytes(1500, 600) + "new");
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 2, RUN_MS);
    // And it is watched: a picture put there later is taken too.
    writeFile(QDir(sub).filePath(QStringLiteral("再来.png")), pngBytes(1500, 600) + "again");
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 3, RUN_MS);
    QCOMPARE(sorted(registeredNames()),
             sorted({QStringLiteral("旧.png"), QStringLiteral("新.png"), QStringLiteral("再来.png")}));
}

void TestUploadWatch::picturesNeverToBeSentThatAppearAreLeftOutOnce()
{
#ifdef Q_OS_UNIX
    // No timed rescans; the second look comes only from rescanNow.
    startWatching(NO_RESCAN_MS);
    const QByteArray png = pngBytes(1500, 600);
    // A file name holding a raw byte, written through the native API; the next line puts such a
    // byte in a folder name instead.
    QVERIFY(writeNativeFile(picturesDir->path(), "\xff新图.png", png + "name"));
    QVERIFY(writeNativeFile(picturesDir->path(), "新\xfe/图.png", png + "folder"));
    const QString large = writeFile(picturesDir->filePath(QStringLiteral("巨图.png")), png + "large");
    // One byte past MAX_PICTURE_BYTES.
    QVERIFY(QFile::resize(large, MAX_PICTURE_BYTES + 1));
    const QByteArray ordinary = png + "ordinary";
    writeFile(picturesDir->filePath(QStringLiteral("普通.png")), ordinary);

    // Three are left out, the two byte names and the large file, while the ordinary picture goes
    // through.
    QTRY_COMPARE_WITH_TIMEOUT(run->count(UploadPicture::State::LeftOut), 3, RUN_MS);
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().succeeded, 1, RUN_MS);
    QStringList leftOut;
    for (const ItemReport &report : run->leftOut())
        leftOut.append(report.subject + QLatin1Char(' ') + report.reason);
    const QString root = picturesDir->path() + QLatin1Char('/');
    // Each report is the full path, with the raw byte written as an escape, then a space and the
    // reason.
    QCOMPARE(sorted(leftOut), sorted({root + QStringLiteral("\\xFF新图.png 文件名编码无效"),
                                      root + QStringLiteral("新\\xFE/图.png 文件名编码无效"),
                                      root + QStringLiteral("巨图.png 大于100MB")}));

    // Looked at again, each is known still: told once.
    run->folderWatch()->rescanNow();
    QTest::qWait(SETTLE_MS + 2 * GATHER_MS);
    QCOMPARE(run->count(UploadPicture::State::LeftOut), 3);
    // Only the ordinary picture was ever probed, uploaded and registered.
    QCOMPARE(standIn.probes, QStringList{md5Hex(ordinary)});
    QCOMPARE(standIn.uploads, QStringList{md5Hex(ordinary)});
    QCOMPARE(registeredNames(), QStringList{QStringLiteral("普通.png")});
#else
    QSKIP("file names are bytes on Unix alone");
#endif
}

void TestUploadWatch::partialAndLockNamesAreNeverOffered_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("offered");
    QTest::newRow("office lock") << "~$报表.png" << false;
    QTest::newRow("libreoffice lock") << ".~lock.图.png#" << false;
    QTest::newRow("download in progress") << "图.png.part" << false;
    QTest::newRow("browser download") << "图.png.crdownload" << false;
    QTest::newRow("file transfer") << "图.png.filepart" << false;
    QTest::newRow("backup") << "图.png~" << false;
    QTest::newRow("editor swap") << ".图.png.swp" << false;
    QTest::newRow("thumbnails") << "Thumbs.db" << false;
    QTest::newRow("a picture") << "图.png" << true;
}

void TestUploadWatch::partialAndLockNamesAreNeverOffered()
{
    QFETCH(QString, name);
    QFETCH(bool, offered);
    // The name check and the watch must agree: a name is offered exactly when isPartialOrLockName
    // returns false.
    QCOMPARE(isPartialOrLockName(name), !offered);

    // A bare FolderWatch, with no UploadRun, shows what the watch itself offers.
    FolderWatch watch;
    watch.setTiming({SETTLE_MS, GATHER_MS, WATCH_RESCAN_MS});
    QSignalSpy settled(&watch, &FolderWatch::settled);
    watch.start(picturesDir->path(), {});
    const QString path = writeFile(picturesDir->filePath(name), pngBytes(1500, 600));
    if (offered) {
        QVERIFY(settled.wait(RUN_MS));
        QCOMPARE(settled.first().first().toString(), QFileInfo(path).absoluteFilePath());
    } else {
        // A name that is never offered stays silent for 800 ms, SETTLE_MS + 4 × GATHER_MS.
        QVERIFY(!settled.wait(SETTLE_MS + 4 * GATHER_MS));
    }
}


void TestUploadWatch::timetableMinuteOffSendsNothingThenEverything()
{
    // The policy's clock is the test's: the minute passes when the test says.
    QDateTime moment(QDate(2024, 1, 1), QTime(9, 0));
    // Captures moment by reference, so changing moment moves the policy's clock.
    sending->setClock([&moment] { return moment; });
    // Sending is off during the first minute and unlimited from the next.
    sending->setSchedule(*BandwidthSchedule::parse(QStringLiteral("09:00,off 09:01,unlimited")));
    // hold answers Schedule at the starting moment.
    QCOMPARE(sending->hold(), SendPolicy::Hold::Schedule);
    const QByteArray png = pngBytes(1500, 600);
    writeFile(picturesDir->filePath(QStringLiteral("早到的.png")), png + "early");
    // Started during the off minute, the run is paused from the start.
    startWatching();
    QVERIFY(run->isPaused());
    QStringList expected{QStringLiteral("早到的.png")};
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("这一分钟里的%1.png").arg(i);
        writeFile(picturesDir->filePath(name), png + QByteArray::number(i));
        expected.append(name);
    }

    // Every picture is found and hashed, and waits: not a probe, upload or registration.
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().total, 4, RUN_MS);
    QTest::qWait(SETTLE_MS + 2 * GATHER_MS);
    QCOMPARE(standIn.probes, QStringList());
    QCOMPARE(standIn.uploads, QStringList());
    QVERIFY(standIn.registrations.isEmpty());
    QCOMPARE(run->counters().finished, 0);

    // Moves the clock one minute on; reconsider has the policy read it again, which unpauses the
    // run.
    moment = moment.addSecs(60);
    sending->reconsider();
    QVERIFY(!run->isPaused());
    // All four, including the one written before start, are sent once the hold ends.
    QTRY_COMPARE_WITH_TIMEOUT(standIn.registrations.size(), 4, RUN_MS);
    QCOMPARE(sorted(registeredNames()), sorted(expected));
    QTRY_COMPARE_WITH_TIMEOUT(run->counters().succeeded, 4, RUN_MS);
    QCOMPARE(run->counters().failed, 0);
    // The watch outlives the pause.
    QVERIFY(run->isWatching());
}

// Runs the class without a GUI application.
QTEST_GUILESS_MAIN(TestUploadWatch)

#include "tst_uploadwatch.moc"
