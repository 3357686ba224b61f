// What an upload run remembers from earlier runs: the journal of uploads
// whose registration is not confirmed, the cache of pictures already hashed,
// and the lock that keeps a second upload run off the picture queue.

#include "api/session.h"
#include "batch/sendpolicy.h"
#include "net/networksetup.h"
#include "picturefiles.h"
#include "storagestandin.h"

#include "api/api.h"
#include "batch/filemd5.h"
#include "batch/upload/uploadrun.h"
#include "storage/ossapi.h"
#include "store/database.h"
#include "store/hashcache.h"
#include "store/uploadjournal.h"

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Upper bound, in milliseconds, on how long a test waits for a run to stop running. qWaitFor
// returns as soon as the run stops, so passing tests do not wait this long.
const int RUN_MS = 20000;

// Takes the list by value, so the caller's list is left unchanged. Comparisons use it so they do
// not depend on the order in which pictures were handled.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}
// Long enough ago that a cache entry of it is trusted.
const QDateTime LONG_AGO = QDateTime::currentDateTimeUtc().addSecs(-3600);

// Reads the journal table straight from the database, ordered by md5, so the result can be
// compared with a sorted list of expected MD5s. An empty journal gives an empty list.
QStringList journalMd5s(Database &database)
{
    QStringList md5s;
    QSqlQuery query(QStringLiteral("select md5 from journal order by md5"), database.connection());
    while (query.next())
        md5s.append(query.value(0).toString());
    return md5s;
}

// Reads the hash cache the same way, using the path column sorted by path. The size of the result
// is how many pictures the cache remembers.
QStringList cachedPaths(Database &database)
{
    QStringList paths;
    QSqlQuery query(QStringLiteral("select path from hashes order by path"), database.connection());
    while (query.next())
        paths.append(query.value(0).toString());
    return paths;
}

} // namespace

// init() gives each test a fresh database and picture folder. Anything one run remembers for the
// next can only come from rows it wrote into that database earlier in the same test.
class TestUploadMemory : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sentButUnregisteredIsRegisteredByTheNextRun();
    void refusedRegistrationStaysInTheJournal();
    void storedPictureWithoutEntryStaysExisting();
    void entriesLeftElsewhereAreToldOnce();
    void unchangedPictureIsNotReadAgain();
    void registeredPictureIsNotSentAgain_data();
    void registeredPictureIsNotSentAgain();
    void dryRunSendsAndWritesNothing();
    void changedOrReplacedPictureIsReadAgain_data();
    void changedOrReplacedPictureIsReadAgain();
    void recentlyChangedPictureIsNotTrusted();
    void completeWalkForgetsGoneFilesStoppedWalkDoesNot();
    void rehashReadsEveryPicture();
    void secondRunIsRefusedWhileOneIsUnderWay();

private:
    QList<QString> makePictures(int count, const QString &folder = QString());
    std::unique_ptr<UploadRun> newRun();
    void runOver(UploadRun &run, const QString &folder);

    // Installed once per test case in initTestCase and reset before each test. It answers probes,
    // uploads and registrations, and records each request it receives.
    StorageStandIn standIn;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<QTemporaryDir> picturesDir;
    std::unique_ptr<Api> api;
    Session *session = nullptr;
    SendPolicy *sending = nullptr;
    std::unique_ptr<OSSApi> ossApi;
    // log collects every UploadRun::logLine and notices collects every UploadRun::notice, from
    // every run that newRun creates. init clears both.
    QStringList log;
    QStringList notices;
    // Grows with every file makePictures writes during a test, across calls. A later call
    // therefore continues the numbering of file names and contents where the earlier one stopped.
    QStringList paths;
};

void TestUploadMemory::initTestCase()
{
    standIn.install();
}

void TestUploadMemory::init()
{
    dataDir = std::make_unique<QTemporaryDir>();
    picturesDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid() && picturesDir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dataDir->path()));
    // Reset before the clients are created, so stored MD5s, scripts and request counts from the
    // previous test cannot affect this one.
    standIn.reset();
    api = std::make_unique<Api>(network);
    session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    // Requests that carry the login token go through the session as their gate.
    api->setGate(session);
    sending = new SendPolicy(session, nullptr, api.get()); // the runs wait while the login has lapsed
    ossApi = std::make_unique<OSSApi>(network);
    log.clear();
    notices.clear();
    paths.clear();
}

void TestUploadMemory::cleanup()
{
    // Releases the clients first, then the database, then the temporary directories that hold the
    // database file and the pictures.
    ossApi.reset();
    api.reset();
    database.reset();
    picturesDir.reset();
    dataDir.reset();
}

// Pictures of an hour ago; returns their MD5s.
QList<QString> TestUploadMemory::makePictures(int count, const QString &folder)
{
    // An empty folder means the test's own picture folder. entriesLeftElsewhereAreToldOnce passes
    // another folder.
    const QString into = folder.isEmpty() ? picturesDir->path() : folder;
    const QByteArray png = pngBytes(1500, 600);
    QList<QString> md5s;
    for (int i = 0; i < count; ++i) {
        // Appending the current paths.size() makes each file's bytes, and so its MD5, unique
        // within a test even across calls. For example, the third picture ends in "2" and is named
        // with 2.
        const QByteArray bytes = png + QByteArray::number(paths.size());
        const QString path = writeFile(QDir(into).filePath(QStringLiteral("图片%1.png").arg(paths.size())), bytes);
        // Back-dating by an hour puts the modification time outside the margin in which a fresh
        // cache entry is not trusted (see recentlyChangedPictureIsNotTrusted).
        setModified(path, LONG_AGO);
        paths.append(path);
        md5s.append(md5Hex(bytes));
    }
    return md5s;
}

std::unique_ptr<UploadRun> TestUploadMemory::newRun()
{
    // Each run shares the test's clients and database, so a second run sees exactly what the first
    // one wrote. Its log lines and notices go to the test's lists.
    auto run = std::make_unique<UploadRun>(api.get(), ossApi.get(), database.get());
    run->setSendPolicy(sending);
    connect(run.get(), &UploadRun::logLine, this, [this](const QString &line) { log.append(line); });
    connect(run.get(), &UploadRun::notice, this, [this](const QString &line) { notices.append(line); });
    return run;
}

void TestUploadMemory::runOver(UploadRun &run, const QString &folder)
{
    // start returns an empty string when it accepts the folder. Any other text is its reason for
    // refusing, as in secondRunIsRefusedWhileOneIsUnderWay.
    QCOMPARE(run.start(folder), QString());
    QVERIFY(QTest::qWaitFor([&run] { return !run.isRunning(); }, RUN_MS));
}

void TestUploadMemory::sentButUnregisteredIsRegisteredByTheNextRun()
{
    const QList<QString> md5 = makePictures(3);
    // The uploads go through; the registrations never come back.
    standIn.answerAll(StorageStandIn::Registration, ScriptedResponse::hanging());
    {
        std::unique_ptr<UploadRun> run = newRun();
        QCOMPARE(run->start(picturesDir->path()), QString());
        // Once three registration requests have arrived, all three uploads are done. Leaving the
        // block then destroys the run while it is still waiting.
        QTRY_COMPARE_WITH_TIMEOUT(standIn.requestsFor(StorageStandIn::Registration), 3, RUN_MS);
        // Gone without its normal end, as in a crash.
    }
    // The journal holds all three MD5s, so each entry is written before its registration is
    // confirmed and survives the run's abrupt end.
    QCOMPARE(journalMd5s(*database), sorted(md5));

    // reset empties the bucket as well, so the MD5s are put back into stored to let the next run's
    // probes find the pictures.
    standIn.reset();
    for (const QString &each : md5)
        standIn.stored.insert(each); // what the bucket holds now
    log.clear();
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());

    QCOMPARE(run->counters().succeeded, 3);
    // The probes find every picture, so nothing is uploaded again. Each picture gets one
    // registration and one re-registration log line, and each confirmed registration removes its
    // journal entry.
    QCOMPARE(standIn.requestsFor(StorageStandIn::Upload), 0);
    QCOMPARE(standIn.requestsFor(StorageStandIn::Registration), 3);
    for (const QString &path : std::as_const(paths))
        QVERIFY2(log.contains(QStringLiteral("补登记：") + path), qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(journalMd5s(*database), QStringList());
}

void TestUploadMemory::refusedRegistrationStaysInTheJournal()
{
    const QList<QString> md5 = makePictures(2);
    // Only the first picture's registration is refused. Its journal entry stays, while the second
    // picture's entry is removed once that picture is registered.
    standIn.refusedRegistrations.insert(md5.at(0));
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());

    QCOMPARE(run->picture(1)->status(), ImageStatus::RegisterFailed);
    QCOMPARE(run->picture(2)->status(), ImageStatus::Uploaded);
    QCOMPARE(journalMd5s(*database), QStringList{md5.at(0)});
}

void TestUploadMemory::storedPictureWithoutEntryStaysExisting()
{
    const QList<QString> md5 = makePictures(1);
    // A picture that is already in the bucket but has no journal entry is reported as existing. No
    // registration is sent and no re-registration line is logged.
    standIn.stored.insert(md5.at(0)); // someone else's
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());

    QCOMPARE(run->picture(1)->status(), ImageStatus::Exists);
    QCOMPARE(standIn.requestsFor(StorageStandIn::Registration), 0);
    QVERIFY(!log.join(QLatin1Char('\n')).contains(QStringLiteral("补登记")));
}

void TestUploadMemory::entriesLeftElsewhereAreToldOnce()
{
    QTemporaryDir elsewhere;
    const QList<QString> md5 = makePictures(2, elsewhere.path());
    // Both registrations are refused, so both MD5s stay in the journal under the other folder's
    // paths.
    for (const QString &each : md5)
        standIn.refusedRegistrations.insert(each);
    std::unique_ptr<UploadRun> first = newRun();
    runOver(*first, elsewhere.path());
    QCOMPARE(journalMd5s(*database).size(), 2);
    // Inside its own folder a run says nothing of them.
    QCOMPARE(notices, QStringList());

    makePictures(1);
    std::unique_ptr<UploadRun> second = newRun();
    // A run over a different folder reports the journal entries outside it exactly once, giving
    // their count and their folder, in a single notice.
    runOver(*second, picturesDir->path());
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(QStringLiteral("另有 2 张图片已发送但尚未登记，不在本次目录中：")
                                        + QDir(elsewhere.path()).absolutePath()),
             qPrintable(notices.first()));
}

void TestUploadMemory::unchangedPictureIsNotReadAgain()
{
    const QList<QString> md5 = makePictures(3);
    std::unique_ptr<UploadRun> run = newRun();
    // The change in pictureBytesRead over a run shows whether picture files were opened and read
    // during that run.
    qint64 before = pictureBytesRead();
    runOver(*run, picturesDir->path());
    QVERIFY(pictureBytesRead() > before);
    QCOMPARE(cachedPaths(*database).size(), 3);

    standIn.reset();
    before = pictureBytesRead();
    std::unique_ptr<UploadRun> again = newRun();
    // Even with recheck set, the second run probes all three pictures again, using the MD5s from
    // the hash cache rather than reading the files.
    again->setRecheck(true);
    runOver(*again, picturesDir->path());
    // Neither the headers nor the contents were read, and the probes asked
    // for the same MD5s as before.
    QCOMPARE(pictureBytesRead(), before);
    QCOMPARE(sorted(standIn.probes), sorted(md5));
    QCOMPARE(again->counters().total, 3);
}

void TestUploadMemory::registeredPictureIsNotSentAgain_data()
{
    QTest::addColumn<QString>("change");    // what happens between the two runs
    QTest::addColumn<int>("probedAgain");   // of the three pictures of the first run
    QTest::addColumn<bool>("newPicture");   // one more picture for the second run

    // "probedAgain" is how many of the three first-run pictures the second run probes again. A
    // rewritten picture and the refused one are probed again on their own. Moving the
    // registrations to another account or site, or rechecking, probes all three again.
    QTest::newRow("nothing changed") << "" << 0 << false;
    QTest::newRow("a picture rewritten") << "rewrite" << 1 << false;
    QTest::newRow("a picture added") << "" << 0 << true;
    QTest::newRow("registration refused the first time") << "refused" << 1 << false;
    QTest::newRow("another account") << "account" << 3 << false;
    QTest::newRow("another site") << "site" << 3 << false;
    QTest::newRow("rechecked") << "recheck" << 3 << false;
}

void TestUploadMemory::registeredPictureIsNotSentAgain()
{
    QFETCH(QString, change);
    QFETCH(int, probedAgain);
    QFETCH(bool, newPicture);

    const QList<QString> md5 = makePictures(3);
    if (change == QLatin1String("refused"))
        standIn.refusedRegistrations.insert(md5.at(0));
    runOver(*newRun(), picturesDir->path());
    // Counts every registration request, refused or not, so three holds in the refused row as
    // well.
    QCOMPARE(standIn.registrations.size(), 3);

    std::unique_ptr<UploadRun> again = newRun();
    if (change == QLatin1String("rewrite")) {
        // New content under the same path with a later time, so the cache entry and the
        // registration no longer describe this file.
        writeFile(paths.at(1), pngBytes(1500, 600) + "rewritten");
        setModified(paths.at(1), LONG_AGO.addSecs(60));
    } else if (change == QLatin1String("account") || change == QLatin1String("site")) {
        // As if another account, or this one on another site, had registered them.
        QSqlQuery move(database->connection());
        // Moves all three registration rows to another account or site, so none of them counts for
        // the account and site of this run.
        QVERIFY(move.exec(change == QLatin1String("account") ? QStringLiteral("update registered set account = 'other'")
                                                             : QStringLiteral("update registered set domain = 'http://elsewhere.test'")));
        QCOMPARE(move.numRowsAffected(), 3);
    } else if (change == QLatin1String("recheck")) {
        again->setRecheck(true);
    }
    if (newPicture)
        makePictures(1);
    // Reset after the first run, so the counts below describe only the second run.
    standIn.reset();
    if (change == QLatin1String("refused"))
        standIn.stored.insert(md5.at(0)); // sent the first time, registered now
    runOver(*again, picturesDir->path());

    // Example: in "a picture added", probes = 0 + 1 = 1 and registeredCount = 3. In "a picture
    // rewritten", probes = 1 and registeredCount = 2.
    const int probes = probedAgain + int(newPicture);
    QCOMPARE(standIn.probes.size(), probes);
    // Every request the server saw is a probe, an upload or a registration. This rules out any
    // other kind of request.
    QCOMPARE(standIn.requestsFor(StorageStandIn::Upload) + standIn.requestsFor(StorageStandIn::Registration)
                 + standIn.requestsFor(StorageStandIn::Probe),
             standIn.server.requestCount());
    const int registeredCount = 3 - probedAgain;
    QCOMPARE(again->count(UploadPicture::State::Registered), registeredCount);
    QCOMPARE(again->counters().total, 3 + int(newPicture));
    QVERIFY(!again->hasFailures());
    // One line for them all, none each.
    QCOMPARE(log.count(QStringLiteral("已登记：%1 张图片未变，无需再次上传").arg(registeredCount)),
             registeredCount > 0 ? 1 : 0);
    // A registered prefix followed directly by a path would be a per-picture line. Only the one
    // summary line is allowed.
    for (const QString &line : std::as_const(log))
        QVERIFY2(!line.startsWith(QStringLiteral("已登记：/")), qPrintable(line));
    // The run's summary reports the registered count as its own figure.
    if (registeredCount > 0)
        QVERIFY2(again->summary().contains(QStringLiteral("，已登记 %1，").arg(registeredCount)),
                 qPrintable(again->summary()));
}

void TestUploadMemory::dryRunSendsAndWritesNothing()
{
    // The first run registers two pictures. Then the folder gets one new picture, one with an
    // English name, one too small, one unreadable and one file that is not a picture.
    makePictures(2);
    runOver(*newRun(), picturesDir->path());
    makePictures(1);
    writeFile(picturesDir->filePath(QStringLiteral("english.png")), pngBytes(1500, 600));
    writeFile(picturesDir->filePath(QStringLiteral("小图.png")), pngBytes(10, 10));
    writeFile(picturesDir->filePath(QStringLiteral("坏图.png")), "not a picture");
    writeFile(picturesDir->filePath(QStringLiteral("说明.txt")), "not a picture file at all");
    // Captures every row of the three tables as text, so the snapshots taken before and after the
    // dry run can be compared field by field.
    const auto rows = [this] {
        QStringList all;
        for (const char *table : {"image", "journal", "registered"}) {
            QSqlQuery query(QStringLiteral("select * from ") + QLatin1String(table), database->connection());
            while (query.next()) {
                QStringList fields;
                for (int i = 0; i < query.record().count(); ++i)
                    fields.append(query.value(i).toString());
                all.append(QLatin1String(table) + QLatin1Char(':') + fields.join(QLatin1Char('|')));
            }
        }
        return all;
    };
    const QStringList before = rows();
    standIn.reset();

    std::unique_ptr<UploadRun> dry = newRun();
    // A dry run for the current account: it sends no request and writes nothing, and only reports
    // what a real run would do.
    dry->setDryRun(true, api->account());
    runOver(*dry, picturesDir->path());

    QCOMPARE(standIn.server.requestCount(), 0);
    QCOMPARE(rows(), before);
    QStringList results;
    // resultRows holds one more row than there are reports (the header row, as
    // resultRowsListEveryPicture shows), so report indices run to its size minus one.
    for (int i = 0; i < dry->resultRows().size() - 1; ++i) {
        const ItemReport report = dry->report(i);
        results.append(report.status + QLatin1Char(' ') + QFileInfo(report.subject).fileName() + QLatin1Char(' ')
                       + report.reason);
    }
    // Six reports for six files. The text file does not appear, yet the summary counts three
    // unselected pictures.
    QCOMPARE(sorted(results), sorted({QStringLiteral("已登记 图片0.png "), QStringLiteral("已登记 图片1.png "),
                                      QStringLiteral("将上传 图片2.png "),
                                      QStringLiteral("未选中 english.png 文件名不含中文"),
                                      QStringLiteral("未选中 小图.png 宽高和不大于2000"),
                                      QStringLiteral("未选中 坏图.png 无法读取图片")}));
    QVERIFY2(dry->summary().startsWith(QStringLiteral("试运行完毕：将上传 1，已登记 2，未选中 3，用时 ")),
             qPrintable(dry->summary()));
    QVERIFY(!dry->hasFailures());
}

void TestUploadMemory::changedOrReplacedPictureIsReadAgain_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("rewritten in place, same size") << false;
    QTest::newRow("replaced by another file") << true;
}

void TestUploadMemory::changedOrReplacedPictureIsReadAgain()
{
    QFETCH(bool, replace);
    makePictures(2);
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());

    // The same size, another content; a time of its own, or the old one.
    QByteArray bytes = readFile(paths.at(0));
    // Flips the last byte between 'x' and 'y'. That byte is the digit makePictures appended, so it
    // always becomes 'x', the size stays the same and the MD5 changes.
    bytes.back() = bytes.back() == 'x' ? 'y' : 'x';
    const QString newMd5 = md5Hex(bytes);
    // In the replace case a new file takes the old path with the old time, so only the file itself
    // differs. In the other case the same file is rewritten with a time 60 seconds later.
    if (replace) {
        const QString other = paths.at(0) + QStringLiteral(".new");
        writeFile(other, bytes);
        QVERIFY(setModified(other, LONG_AGO));
        QVERIFY(QFile::remove(paths.at(0)));
        QVERIFY(QFile::rename(other, paths.at(0)));
    } else {
        writeFile(paths.at(0), bytes);
        QVERIFY(setModified(paths.at(0), LONG_AGO.addSecs(60)));
    }

    standIn.reset();
    const qint64 before = pictureBytesRead();
    std::unique_ptr<UploadRun> again = newRun();
    runOver(*again, picturesDir->path());
    // The run read at least as many bytes as the new content holds, so the cached MD5 was not
    // reused.
    QVERIFY(pictureBytesRead() - before >= bytes.size());
    QVERIFY(standIn.probes.contains(newMd5));
    // Picture 1 is the first file written, and its stored MD5 is now the new one.
    QCOMPARE(again->picture(1)->md5, newMd5);
}

void TestUploadMemory::recentlyChangedPictureIsNotTrusted()
{
    makePictures(1);
    // Written just now: the entry made now falls within the margin.
    QVERIFY(setModified(paths.at(0), QDateTime::currentDateTimeUtc()));
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());
    // An entry is still written for the recent picture, but the next run reads the file again in
    // any case.
    QCOMPARE(cachedPaths(*database).size(), 1);

    const qint64 before = pictureBytesRead();
    std::unique_ptr<UploadRun> again = newRun();
    runOver(*again, picturesDir->path());
    QVERIFY(pictureBytesRead() > before);
}

void TestUploadMemory::completeWalkForgetsGoneFilesStoppedWalkDoesNot()
{
    makePictures(3);
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());
    QCOMPARE(cachedPaths(*database).size(), 3);

    QVERIFY(QFile::remove(paths.at(2)));
    // Stopped before its walk is through: nothing is forgotten.
    std::unique_ptr<UploadRun> stopped = newRun();
    QCOMPARE(stopped->start(picturesDir->path()), QString());
    // Stopping straight after start ends the run before its walk is through. The cache keeps all
    // three entries, including the one for the removed file.
    stopped->stop();
    QCOMPARE(cachedPaths(*database).size(), 3);

    std::unique_ptr<UploadRun> complete = newRun();
    runOver(*complete, picturesDir->path());
    // A complete walk drops only the entry for the removed third file.
    QCOMPARE(cachedPaths(*database), (QStringList{paths.at(0), paths.at(1)}));
}

void TestUploadMemory::rehashReadsEveryPicture()
{
    makePictures(2);
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());

    const qint64 before = pictureBytesRead();
    std::unique_ptr<UploadRun> again = newRun();
    // Rehash ignores the cache and reads both files in full. Afterwards the cache still holds
    // exactly two entries.
    again->setRehash(true);
    runOver(*again, picturesDir->path());
    QVERIFY(pictureBytesRead() - before >= readFile(paths.at(0)).size() + readFile(paths.at(1)).size());
    QCOMPARE(cachedPaths(*database).size(), 2);
}

void TestUploadMemory::secondRunIsRefusedWhileOneIsUnderWay()
{
    makePictures(2);
    // Probes that never return keep the first run running while the second one tries to start.
    standIn.answerAll(StorageStandIn::Probe, ScriptedResponse::hanging());
    std::unique_ptr<UploadRun> first = newRun();
    QCOMPARE(first->start(picturesDir->path()), QString());

    std::unique_ptr<UploadRun> second = newRun();
    // The second run is refused with a reason while the first holds the picture queue, and the
    // refusal leaves it not running.
    QCOMPARE(second->start(picturesDir->path()), QStringLiteral("另一个上传正在进行"));
    QVERIFY(!second->isRunning());
    QVERIFY(first->isRunning());

    first->stop();
    // Stopping the first run releases the lock, so the same run object can start. It is then
    // stopped at once.
    QCOMPARE(second->start(picturesDir->path()), QString());
    second->stop();
}

QTEST_GUILESS_MAIN(TestUploadMemory)
#include "tst_uploadmemory.moc"
