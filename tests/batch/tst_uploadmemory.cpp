// What an upload run remembers from earlier runs: the journal of uploads
// whose registration is not confirmed, the cache of pictures already hashed,
// and the lock that keeps a second upload run off the picture queue.

#include "picturefiles.h"
#include "storagestandin.h"

#include "api/api.h"
#include "batch/upload/filemd5.h"
#include "batch/upload/uploadrun.h"
#include "storage/ossapi.h"
#include "store/database.h"
#include "store/hashcache.h"
#include "store/uploadjournal.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int RUN_MS = 20000;

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}
// Long enough ago that a cache entry of it is trusted.
const QDateTime LONG_AGO = QDateTime::currentDateTimeUtc().addSecs(-3600);

QStringList journalMd5s(Database &database)
{
    QStringList md5s;
    QSqlQuery query(QStringLiteral("select md5 from journal order by md5"), database.connection());
    while (query.next())
        md5s.append(query.value(0).toString());
    return md5s;
}

QStringList cachedPaths(Database &database)
{
    QStringList paths;
    QSqlQuery query(QStringLiteral("select path from hashes order by path"), database.connection());
    while (query.next())
        paths.append(query.value(0).toString());
    return paths;
}

} // namespace

class TestUploadMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sentButUnregisteredIsRegisteredByTheNextRun();
    void refusedRegistrationStaysInTheJournal();
    void storedPictureWithoutEntryStaysExisting();
    void entriesLeftElsewhereAreToldOnce();
    void unchangedPictureIsNotReadAgain();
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

    StorageStandIn standIn;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<QTemporaryDir> picturesDir;
    std::unique_ptr<Api> api;
    std::unique_ptr<OSSApi> ossApi;
    QStringList log;
    QStringList notices;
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
    standIn.reset();
    api = std::make_unique<Api>();
    ossApi = std::make_unique<OSSApi>();
    log.clear();
    notices.clear();
    paths.clear();
}

void TestUploadMemory::cleanup()
{
    ossApi.reset();
    api.reset();
    database.reset();
    picturesDir.reset();
    dataDir.reset();
}

// Pictures of an hour ago; returns their MD5s.
QList<QString> TestUploadMemory::makePictures(int count, const QString &folder)
{
    const QString into = folder.isEmpty() ? picturesDir->path() : folder;
    const QByteArray png = pngBytes(1500, 600);
    QList<QString> md5s;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = png + QByteArray::number(paths.size());
        const QString path = writeFile(QDir(into).filePath(QStringLiteral("图片%1.png").arg(paths.size())), bytes);
        setModified(path, LONG_AGO);
        paths.append(path);
        md5s.append(md5Hex(bytes));
    }
    return md5s;
}

std::unique_ptr<UploadRun> TestUploadMemory::newRun()
{
    auto run = std::make_unique<UploadRun>(api.get(), ossApi.get(), database.get());
    connect(run.get(), &UploadRun::logLine, this, [this](const QString &line) { log.append(line); });
    connect(run.get(), &UploadRun::notice, this, [this](const QString &line) { notices.append(line); });
    return run;
}

void TestUploadMemory::runOver(UploadRun &run, const QString &folder)
{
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
        QTRY_COMPARE_WITH_TIMEOUT(standIn.requestsFor(StorageStandIn::Registration), 3, RUN_MS);
        // Gone without its normal end, as in a crash.
    }
    QCOMPARE(journalMd5s(*database), sorted(md5));

    standIn.reset();
    for (const QString &each : md5)
        standIn.stored.insert(each); // what the bucket holds now
    log.clear();
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());

    QCOMPARE(run->counters().succeeded, 3);
    QCOMPARE(standIn.requestsFor(StorageStandIn::Upload), 0);
    QCOMPARE(standIn.requestsFor(StorageStandIn::Registration), 3);
    for (const QString &path : std::as_const(paths))
        QVERIFY2(log.contains(QStringLiteral("补登记：") + path), qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(journalMd5s(*database), QStringList());
}

void TestUploadMemory::refusedRegistrationStaysInTheJournal()
{
    const QList<QString> md5 = makePictures(2);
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
    for (const QString &each : md5)
        standIn.refusedRegistrations.insert(each);
    std::unique_ptr<UploadRun> first = newRun();
    runOver(*first, elsewhere.path());
    QCOMPARE(journalMd5s(*database).size(), 2);
    // Inside its own folder a run says nothing of them.
    QCOMPARE(notices, QStringList());

    makePictures(1);
    std::unique_ptr<UploadRun> second = newRun();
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
    qint64 before = pictureBytesRead();
    runOver(*run, picturesDir->path());
    QVERIFY(pictureBytesRead() > before);
    QCOMPARE(cachedPaths(*database).size(), 3);

    standIn.reset();
    before = pictureBytesRead();
    std::unique_ptr<UploadRun> again = newRun();
    runOver(*again, picturesDir->path());
    // Neither the headers nor the contents were read, and the probes asked
    // for the same MD5s as before.
    QCOMPARE(pictureBytesRead(), before);
    QCOMPARE(sorted(standIn.probes), sorted(md5));
    QCOMPARE(again->counters().total, 3);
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
    bytes.back() = bytes.back() == 'x' ? 'y' : 'x';
    const QString newMd5 = md5Hex(bytes);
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
    QVERIFY(pictureBytesRead() - before >= bytes.size());
    QVERIFY(standIn.probes.contains(newMd5));
    QCOMPARE(again->picture(1)->md5, newMd5);
}

void TestUploadMemory::recentlyChangedPictureIsNotTrusted()
{
    makePictures(1);
    // Written just now: the entry made now falls within the margin.
    QVERIFY(setModified(paths.at(0), QDateTime::currentDateTimeUtc()));
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());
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
    stopped->stop();
    QCOMPARE(cachedPaths(*database).size(), 3);

    std::unique_ptr<UploadRun> complete = newRun();
    runOver(*complete, picturesDir->path());
    QCOMPARE(cachedPaths(*database), (QStringList{paths.at(0), paths.at(1)}));
}

void TestUploadMemory::rehashReadsEveryPicture()
{
    makePictures(2);
    std::unique_ptr<UploadRun> run = newRun();
    runOver(*run, picturesDir->path());

    const qint64 before = pictureBytesRead();
    std::unique_ptr<UploadRun> again = newRun();
    again->setRehash(true);
    runOver(*again, picturesDir->path());
    QVERIFY(pictureBytesRead() - before >= readFile(paths.at(0)).size() + readFile(paths.at(1)).size());
    QCOMPARE(cachedPaths(*database).size(), 2);
}

void TestUploadMemory::secondRunIsRefusedWhileOneIsUnderWay()
{
    makePictures(2);
    standIn.answerAll(StorageStandIn::Probe, ScriptedResponse::hanging());
    std::unique_ptr<UploadRun> first = newRun();
    QCOMPARE(first->start(picturesDir->path()), QString());

    std::unique_ptr<UploadRun> second = newRun();
    QCOMPARE(second->start(picturesDir->path()), QStringLiteral("另一个上传正在进行"));
    QVERIFY(!second->isRunning());
    QVERIFY(first->isRunning());

    first->stop();
    QCOMPARE(second->start(picturesDir->path()), QString());
    second->stop();
}

QTEST_GUILESS_MAIN(TestUploadMemory)
#include "tst_uploadmemory.moc"
