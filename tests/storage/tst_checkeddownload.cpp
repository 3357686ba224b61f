// The picture download checked against its MD5: bytes written and hashed on
// worker threads, part files kept when cut off and continued with a range
// request, and an event loop that stays free while it all runs.

#include "net/networksetup.h"
#include "storage/ossapi.h"

#include "storage/partfile.h"
#include "eventloopgaps.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Bound on every wait for a download's result in this suite; the 20 MiB rows and the ten
// concurrent downloads must finish inside it.
const int SIGNAL_TIMEOUT_MS = 20000;
const qsizetype KIB = 1024;
const qsizetype MIB = 1024 * 1024;
// What the network layer hands over at most in one read.
const qsizetype CHUNK = 128 * KIB;
// A 32-character object key for the single downloads; answerFor and the other handlers here ignore
// the key, so the concurrent test alone builds keys of its own.
const char KEY[] = "0123456789abcdef0123456789abcdef";

// True only when the file opened and every byte was written, so a part file made by a test holds
// exactly the bytes its row names.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// How the picture host treats a range request.
enum class RangeAnswer { AsStorage, Whole, Refused };

// The storage service's answer: a range starting inside the picture gets the
// rest (206), any other the whole picture (200).
ScriptedResponse answerFor(const QByteArray &picture, const RecordedRequest &request, RangeAnswer mode)
{
    // No header means the client asked for the whole picture; Whole mode answers any range as if
    // none had been asked.
    const QByteArray range = request.header("Range");
    if (range.isEmpty() || mode == RangeAnswer::Whole)
        return ScriptedResponse::ok(picture);
    if (mode == RangeAnswer::Refused)
        return ScriptedResponse::withStatus(416);
    // Parsed before the header's shape is checked: for "bytes=100-", 10 characters, mid(6, 3)
    // gives "100"; for a header of another shape the next test discards the value.
    const qint64 start = range.mid(6, range.size() - 7).toLongLong();
    // A start at or past the end cannot be served as a rest, so the whole picture goes back as a
    // 200: an empty picture asked from 2097152 gets an empty 200.
    if (!range.startsWith("bytes=") || !range.endsWith('-') || start >= picture.size())
        return ScriptedResponse::ok(picture);
    // The rest from start on, as a 206 whose Content-Range names the span and the total: a 10-byte
    // picture asked from 4 gives "bytes 4-9/10".
    ScriptedResponse rest = ScriptedResponse::ok(picture.mid(start));
    rest.status = 206;
    rest.headers = {{"Content-Range", "bytes " + QByteArray::number(start) + '-'
                                          + QByteArray::number(picture.size() - 1) + '/'
                                          + QByteArray::number(picture.size())}};
    return rest;
}

// The Range header of each request, empty for one without.
QList<QByteArray> rangesAsked(const TestHttpServer &server)
{
    // One entry per recorded request in arrival order, so {rest, {}} reads as a range request
    // followed by one for the whole picture.
    QList<QByteArray> ranges;
    for (const RecordedRequest &request : server.requests())
        ranges.append(request.header("Range"));
    return ranges;
}

QStringList filesIn(const QString &folder)
{
    // Hidden and System entries are listed too, so a dot-named part file or a symbolic link left
    // behind is counted.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// Each test runs OSSApi's callback download against the local server, acting as the HTTP proxy,
// then checks what the target folder holds; network is shared by every OSSApi the tests make.
class TestCheckedDownload : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();

    void download_isCheckedWithHashingOnWorkers_data();
    void download_isCheckedWithHashingOnWorkers();
    void keptPart_isContinuedOrStartedOver_data();
    void keptPart_isContinuedOrStartedOver();
    void cutOffDownload_keepsItsPartOnlyWhenWorthContinuing_data();
    void cutOffDownload_keepsItsPartOnlyWhenWorthContinuing();
    void filesNotOfThisProgram_areNeverAppendedTo();
    void twoDownloadsIntoOnePlace_neverShareAPartFile();
    void downloadsAtOnce_areEachCheckedAgainstTheirOwnMd5();
    void manyLargeCheckedDownloads_leaveTheEventLoopFree();

private:
    // One checked download, waited for.
    DownloadResult download(OSSApi &api, const QString &target, const QString &md5);

    // Answers every request in the suite; init() wipes its record and handler, so each test
    // scripts it afresh.
    TestHttpServer server;
};

void TestCheckedDownload::initTestCase()
{
    // A zero port means the server never listened and nothing later could reach it.
    QVERIFY(server.port() != 0);
    // With the proxy variable naming the test server, every storage host name goes to it; clearing
    // both spellings of no_proxy leaves no host that bypasses it.
    qputenv("http_proxy", server.baseUrl().toLatin1());
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
}

void TestCheckedDownload::init()
{
    // Without this the record and handler carry over, and rangesAsked and requestCount would count
    // another test's requests.
    server.clear();
    server.setHandler(nullptr);
}

DownloadResult TestCheckedDownload::download(OSSApi &api, const QString &target, const QString &md5)
{
    // Lives only for the wait; the completion is tied to it.
    QObject context;
    QList<DownloadResult> results;
    api.download(QString::fromLatin1(KEY), target, md5, &context,
                 [&results](const DownloadResult &result) { results.append(result); });
    // On time-out an empty DownloadResult comes back, so the caller's checks fail rather than read
    // from an empty list.
    if (!QTest::qWaitFor([&results] { return !results.isEmpty(); }, SIGNAL_TIMEOUT_MS))
        return {};
    return results.first();
}

void TestCheckedDownload::download_isCheckedWithHashingOnWorkers_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("matching");

    QTest::newRow("0 bytes") << qsizetype(0) << true;
    QTest::newRow("1 byte") << qsizetype(1) << true;
    // Sizes around CHUNK cover a body ending one byte short of, exactly at, and one byte past one
    // network read.
    QTest::newRow("one chunk less one byte") << CHUNK - 1 << true;
    QTest::newRow("one chunk") << CHUNK << true;
    QTest::newRow("one chunk and one byte") << CHUNK + 1 << true;
    // Past the bytes handed on before the reader waits for the worker.
    QTest::newRow("backlog bound and one byte") << PartFile::BACKLOG_BYTES + 1 << true;
    QTest::newRow("20 MiB") << 20 * MIB << true;
    // The mismatch rows include 0 and 1 byte: even an empty or one-byte file must be refused and
    // removed.
    QTest::newRow("0 bytes, another MD5") << qsizetype(0) << false;
    QTest::newRow("1 byte, another MD5") << qsizetype(1) << false;
    QTest::newRow("20 MiB, another MD5") << 20 * MIB << false;
}

void TestCheckedDownload::download_isCheckedWithHashingOnWorkers()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, matching);
    const QByteArray picture = patternBytes(size);
    server.setHandler([&picture](const RecordedRequest &) { return ScriptedResponse::ok(picture); });
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A non-ASCII name, so the target and any part file beside it go through Unicode paths.
    const QString target = folder.filePath(QStringLiteral("红烧肉.jpg"));
    // The MD5 of the picture with one more byte: a well-formed digest that cannot match.
    const QString md5 = matching ? md5Hex(picture) : md5Hex(picture + 'x');

    OSSApi api(network);
    const DownloadResult result = download(api, target, md5);
    // targetPath comes back as given, whatever the outcome.
    QCOMPARE(result.targetPath, target);
    if (matching) {
        QVERIFY2(result.outcome.succeeded(), qPrintable(result.outcome.reason));
        // result.md5 is the digest of the bytes written, equal here to the one asked for.
        QCOMPARE(result.md5, md5Hex(picture));
        QVERIFY(readFile(target) == picture);
        // The stamp reported must match the file on disk, so it was taken after the last write.
        QCOMPARE(result.stamp, fileStamp(target));
        QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("红烧肉.jpg")});
    } else {
        // A mismatch is Refused with DOWNLOAD_MD5_MISMATCH and reports no digest.
        QCOMPARE(result.outcome.kind, TransferOutcome::Refused);
        QCOMPARE(result.outcome.reason, DOWNLOAD_MD5_MISMATCH);
        QVERIFY(result.md5.isEmpty());
        // Neither the picture nor a part of it is left.
        QCOMPARE(filesIn(folder.path()), QStringList());
    }
    // One request in every row: no range request and no second try after a mismatch.
    QCOMPARE(server.requestCount(), 1);
}

void TestCheckedDownload::keptPart_isContinuedOrStartedOver_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<int>("hostAnswers");
    QTest::addColumn<QList<QByteArray>>("ranges"); // asked for by each request in turn

    const QByteArray picture = patternBytes(20 * MIB);
    // Sixty per cent of 20 MiB: 20971520 * 6 / 10 = 12582912, so rest is "bytes=12582912-".
    const qsizetype sixty = picture.size() * 6 / 10;
    const QByteArray rest = "bytes=" + QByteArray::number(sixty) + '-';
    const int asStorage = int(RangeAnswer::AsStorage);
    // The host serves the rest as a 206; part and rest make the picture in one request.
    QTest::newRow("60 % kept: the rest in one request") << picture << picture.left(sixty) << asStorage
                                                        << QList<QByteArray>{rest};
    // The host ignores the range and sends a 200 with the whole picture; the client must start
    // over inside that same answer, so there is one request.
    QTest::newRow("host sends the whole picture: started over in the same answer")
        << picture << picture.left(sixty) << int(RangeAnswer::Whole) << QList<QByteArray>{rest};
    // A 416 costs a second request, this time without a range.
    QTest::newRow("host refuses the range: started over") << picture << picture.left(sixty)
                                                          << int(RangeAnswer::Refused) << QList<QByteArray>{rest, {}};
    // 4 KiB past the picture's end: the client asks from the part's length, answerFor finds that
    // start past the end and sends the whole picture as a 200, which replaces the part.
    const QByteArray longer = picture + patternBytes(4 * KIB, 7);
    QTest::newRow("part longer than the picture: started over")
        << picture << longer << asStorage
        << QList<QByteArray>{"bytes=" + QByteArray::number(longer.size()) + '-'};
    // The start equals the picture's size, so the whole picture comes back as a 200 and the wrong
    // bytes go without a second request.
    QTest::newRow("part as long as the picture, wrong bytes: started over")
        << picture << patternBytes(picture.size(), 7) << asStorage
        << QList<QByteArray>{"bytes=" + QByteArray::number(picture.size()) + '-'};
    // The range is honoured, but part and rest together fail the MD5, so the client fetches the
    // whole picture again: two requests, the second without a range.
    QTest::newRow("part whose bytes are wrong: started over")
        << picture << patternBytes(sixty, 7) << asStorage << QList<QByteArray>{rest, {}};
    // Resumes even when only one byte remains.
    QTest::newRow("part one byte short of the picture")
        << picture << picture.chopped(1) << asStorage
        << QList<QByteArray>{"bytes=" + QByteArray::number(picture.size() - 1) + '-'};
    // The row expects the part to be resumed at exactly RESUME_MIN_BYTES, asking from 1048576.
    QTest::newRow("part of exactly 1 MiB") << picture << picture.left(PartFile::RESUME_MIN_BYTES) << asStorage
                                           << QList<QByteArray>{"bytes=1048576-"};
    // One byte under the threshold the part is not used: the single request carries no range.
    QTest::newRow("part below 1 MiB: fetched whole")
        << picture << picture.left(PartFile::RESUME_MIN_BYTES - 1) << asStorage << QList<QByteArray>{{}};
    // An empty picture with a 2 MiB part: the start lies past the end, so an empty 200 replaces
    // the part.
    QTest::newRow("empty picture, part of 2 MiB") << QByteArray() << patternBytes(2 * MIB) << asStorage
                                                  << QList<QByteArray>{"bytes=2097152-"};
}

void TestCheckedDownload::keptPart_isContinuedOrStartedOver()
{
    QFETCH(QByteArray, picture);
    QFETCH(QByteArray, kept);
    QFETCH(int, hostAnswers);
    QFETCH(QList<QByteArray>, ranges);
    // The mode travels as an int data column and is cast back here for answerFor.
    server.setHandler([&picture, hostAnswers](const RecordedRequest &request) {
        return answerFor(picture, request, RangeAnswer(hostAnswers));
    });
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("红烧肉.jpg"));
    const QString md5 = md5Hex(picture);
    // As a download that was cut off, or a program killed, left it.
    QVERIFY(writeFile(PartFile::resumablePath(target, md5), kept));

    OSSApi api(network);
    const DownloadResult result = download(api, target, md5);
    QVERIFY2(result.outcome.succeeded(), qPrintable(result.outcome.reason));
    QCOMPARE(result.md5, md5);
    QVERIFY(readFile(target) == picture);
    // The exact sequence of ranges shows whether the part was continued, replaced inside the same
    // answer, or dropped for a fresh request.
    QCOMPARE(rangesAsked(server), ranges);
    // The part file is gone afterwards in every row.
    QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("红烧肉.jpg")});
}

void TestCheckedDownload::cutOffDownload_keepsItsPartOnlyWhenWorthContinuing_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("checked");
    // kept says whether a part file must be left for a later download to continue.
    QTest::addColumn<bool>("stopped"); // called off instead of cut by the host
    QTest::addColumn<bool>("kept");

    // The host sends half the picture before the cut.
    QTest::newRow("checked, cut after 2 MiB of 4") << 4 * MIB << true << false << true;
    QTest::newRow("checked, stopped after 2 MiB of 4") << 4 * MIB << true << true << true;
    // Half of 1 MiB is below RESUME_MIN_BYTES, so that part is dropped; with no MD5 to check, no
    // part is kept at all.
    QTest::newRow("checked, cut after 512 KiB of 1 MiB") << MIB << true << false << false;
    QTest::newRow("not checked, cut after 2 MiB of 4") << 4 * MIB << false << false << false;
}

void TestCheckedDownload::cutOffDownload_keepsItsPartOnlyWhenWorthContinuing()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, checked);
    QFETCH(bool, stopped);
    QFETCH(bool, kept);
    const QByteArray picture = patternBytes(size);
    const qsizetype half = size / 2;
    ScriptedResponse cut = ScriptedResponse::ok(picture);
    (stopped ? cut.stall : cut.truncate) = true;
    server.enqueue(cut);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("红烧肉.jpg"));
    const QString md5 = md5Hex(picture);
    // The part name for this target and MD5; it is looked for even in the unchecked row, where it
    // must not appear.
    const QString part = PartFile::resumablePath(target, md5);

    OSSApi api(network);
    QObject context;
    QList<DownloadResult> results;
    // With checked false the expected MD5 is empty, so the download is unchecked.
    RequestHandle handle = api.download(QString::fromLatin1(KEY), target, checked ? md5 : QString(), &context,
                                        [&results](const DownloadResult &result) { results.append(result); });
    if (stopped) {
        // Worth continuing; what has arrived by the stop is all written then.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() >= PartFile::RESUME_MIN_BYTES, SIGNAL_TIMEOUT_MS);
        handle.cancel();
        // A cancelled download reports nothing to its completion.
        QVERIFY(results.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, SIGNAL_TIMEOUT_MS);
        // A host cut is Transient.
        QCOMPARE(results.first().outcome.kind, TransferOutcome::Transient);
    }
    // Once every reply is gone the download has stopped writing, so the folder checks below see
    // its final state.
    QTRY_VERIFY_WITH_TIMEOUT(api.findChildren<QNetworkReply *>().isEmpty(), SIGNAL_TIMEOUT_MS);
    // An incomplete download never produces the target file.
    QVERIFY(!QFileInfo::exists(target));
    if (!kept) {
        QCOMPARE(filesIn(folder.path()), QStringList());
        return;
    }
    QCOMPARE(filesIn(folder.path()), QStringList{QFileInfo(part).fileName()});
    // What arrived before the cut; a cut connection may lose what was still on its way.
    const qint64 received = QFileInfo(part).size();
    // At most half, since the host sent only half; at least RESUME_MIN_BYTES, or the part would
    // not have been kept: for 4 MiB, between 1048576 and 2097152.
    QVERIFY2(received >= PartFile::RESUME_MIN_BYTES && received <= half, qPrintable(QString::number(received)));
    QVERIFY(readFile(part) == picture.left(received));

    // The next download of the picture into the same place asks for the rest.
    server.clear();
    server.setHandler([&picture](const RecordedRequest &request) {
        return answerFor(picture, request, RangeAnswer::AsStorage);
    });
    const DownloadResult result = download(api, target, md5);
    QVERIFY2(result.outcome.succeeded(), qPrintable(result.outcome.reason));
    QVERIFY(readFile(target) == picture);
    // The next download asks from exactly the part's length and finishes in one request.
    QCOMPARE(rangesAsked(server), QList<QByteArray>{"bytes=" + QByteArray::number(received) + '-'});
    QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("红烧肉.jpg")});
}

void TestCheckedDownload::filesNotOfThisProgram_areNeverAppendedTo()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links are made here only on Unix");
#else
    const QByteArray picture = patternBytes(3 * MIB);
    server.setHandler([&picture](const RecordedRequest &request) {
        return answerFor(picture, request, RangeAnswer::AsStorage);
    });
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("红烧肉.jpg"));
    const QString md5 = md5Hex(picture);
    // Another program's part file beside the target, and a link under this
    // program's name to a file elsewhere.
    const QByteArray foreign = picture.left(2 * MIB);
    // 2 MiB is above RESUME_MIN_BYTES and holds the picture's true first bytes, so only where the
    // file came from, not its size or content, can keep it from being resumed.
    QVERIFY(writeFile(target + QStringLiteral(".part"), foreign));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString outside = elsewhere.filePath(QStringLiteral("outside.bin"));
    QVERIFY(writeFile(outside, foreign));
    // The link has exactly the name a kept part would have.
    QVERIFY(QFile::link(outside, PartFile::resumablePath(target, md5)));

    OSSApi api(network);
    const DownloadResult result = download(api, target, md5);
    QVERIFY2(result.outcome.succeeded(), qPrintable(result.outcome.reason));
    QVERIFY(readFile(target) == picture);
    // One request without a range: neither file was taken as a part.
    QCOMPARE(rangesAsked(server), QList<QByteArray>{{}});
    QVERIFY(readFile(target + QStringLiteral(".part")) == foreign);
    // Nothing was written through the link.
    QVERIFY(readFile(outside) == foreign);
    // Only the target and the foreign .part remain: the link under this program's part name is
    // gone.
    QCOMPARE(filesIn(folder.path()), (QStringList{QStringLiteral("红烧肉.jpg"), QStringLiteral("红烧肉.jpg.part")}));
#endif
}

void TestCheckedDownload::twoDownloadsIntoOnePlace_neverShareAPartFile()
{
    const QByteArray picture = patternBytes(3 * MIB);
    server.setHandler([&picture](const RecordedRequest &) {
        ScriptedResponse answer = ScriptedResponse::ok(picture);
        // The 100 ms delay keeps both answers open at once, so the two downloads overlap on the
        // same target and MD5.
        answer.delayMs = 100;
        return answer;
    });
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("红烧肉.jpg"));
    const QString md5 = md5Hex(picture);

    OSSApi api(network);
    QObject context;
    QList<DownloadResult> results;
    for (int i = 0; i < 2; ++i) {
        api.download(QString::fromLatin1(KEY), target, md5, &context,
                     [&results](const DownloadResult &result) { results.append(result); });
    }
    // Both must succeed and the target hold the whole picture once, with no part file left by
    // either.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, SIGNAL_TIMEOUT_MS);
    for (const DownloadResult &result : std::as_const(results))
        QVERIFY2(result.outcome.succeeded(), qPrintable(result.outcome.reason));
    QVERIFY(readFile(target) == picture);
    QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("红烧肉.jpg")});
}

// Pictures received at the same time are hashed side by side: each must come
// out with its own MD5, whatever the lengths, and one wrong MD5 fails only
// its own picture.
void TestCheckedDownload::downloadsAtOnce_areEachCheckedAgainstTheirOwnMd5()
{
    // Sizes mix empty, one byte, CHUNK, values just off MiB boundaries and up to 7 MiB, so digests
    // of very different lengths run side by side.
    const QList<qsizetype> sizes{3 * MIB + 17, 5 * MIB, 64 * KIB + 1, 2 * MIB - 3, 0, 7 * MIB + 64,
                                 4 * MIB,      1,       6 * MIB + 5,  CHUNK};
    // The index given a wrong MD5; its picture is 2 MiB less 3 bytes.
    const int wrong = 3;
    QHash<QByteArray, QByteArray> pictures;
    QStringList keys;
    for (int i = 0; i < sizes.size(); ++i) {
        // A 32-digit zero-padded decimal: index 3 gives thirty-one zeros and then 3.
        const QString key = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
        keys.append(key);
        pictures.insert(key.toLatin1(), patternBytes(sizes.at(i), quint32(1000 + i)));
    }
    // Through the proxy the target is the whole address; the key ends it.
    server.setHandler([&pictures](const RecordedRequest &request) {
        // The key after the last '/' picks the picture; an unknown key gets an empty body.
        return ScriptedResponse::ok(pictures.value(request.target.mid(request.target.lastIndexOf('/') + 1)));
    });
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    OSSApi api(network);
    QObject context;
    // Results keyed by index, since they arrive in no fixed order.
    QHash<int, DownloadResult> results;
    for (int i = 0; i < sizes.size(); ++i) {
        const QByteArray &picture = pictures.value(keys.at(i).toLatin1());
        const QString md5 = i == wrong ? md5Hex(picture + 'x') : md5Hex(picture);
        api.download(keys.at(i), folder.filePath(QStringLiteral("图片%1.jpg").arg(i)), md5, &context,
                     [&results, i](const DownloadResult &result) { results.insert(i, result); });
    }
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), sizes.size(), SIGNAL_TIMEOUT_MS);
    for (int i = 0; i < sizes.size(); ++i) {
        const DownloadResult &result = results.value(i);
        const QByteArray &picture = pictures.value(keys.at(i).toLatin1());
        if (i == wrong) {
            QCOMPARE(result.outcome.reason, DOWNLOAD_MD5_MISMATCH);
            // The refused picture leaves no file at its target.
            QVERIFY(!QFileInfo::exists(result.targetPath));
            continue;
        }
        QVERIFY2(result.outcome.succeeded(), qPrintable(QString::number(i) + result.outcome.reason));
        QCOMPARE(result.md5, md5Hex(picture));
        QVERIFY(readFile(result.targetPath) == picture);
    }
    // Ten pictures, one refused: nine files.
    QCOMPARE(filesIn(folder.path()).size(), sizes.size() - 1);
}

// The one test with a bound on time: the event loop must never go long
// without a turn while a hundred large pictures are received, written and
// checked. The host answers from a thread of its own, so that only the
// client's work counts.
void TestCheckedDownload::manyLargeCheckedDownloads_leaveTheEventLoopFree()
{
    // 100 pictures of 8 MiB, 800 MiB received, written and hashed, while the loop must turn at
    // least every 100 ms.
    const int pictures = 100;
    const qsizetype size = 8 * MIB;
    const qint64 boundMs = 100;

    const QByteArray picture = patternBytes(size);
    const QString md5 = md5Hex(picture);
    QThread hostThread;
    hostThread.start();
    const auto stopHost = qScopeGuard([&hostThread] {
        hostThread.quit();
        hostThread.wait();
    });
    QObject anchor;
    // The anchor lives on the host thread and is the target of invokeMethod, so the server is made
    // and destroyed there.
    anchor.moveToThread(&hostThread);
    std::unique_ptr<TestHttpServer> host;
    // The blocking call waits until the server exists on the host thread, so host is set before
    // baseUrl() is read.
    QMetaObject::invokeMethod(
        &anchor,
        [&host, &picture] {
            host = std::make_unique<TestHttpServer>();
            host->setHandler([&picture](const RecordedRequest &) { return ScriptedResponse::ok(picture); });
        },
        Qt::BlockingQueuedConnection);
    // Guards run in reverse order of declaration: the proxy is restored first, then the server is
    // destroyed on its own thread, and only then is the thread stopped, which must still run for
    // that blocking call to return.
    const auto dropHost = qScopeGuard([&host, &anchor] {
        QMetaObject::invokeMethod(&anchor, [&host] { host.reset(); }, Qt::BlockingQueuedConnection);
    });
    // The suite's proxy setting is kept and restored, since later tests still expect the main
    // server.
    const QByteArray proxy = qgetenv("http_proxy");
    qputenv("http_proxy", host->baseUrl().toLatin1());
    const auto restoreProxy = qScopeGuard([proxy] { qputenv("http_proxy", proxy); });

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    OSSApi api(network);
    QObject context;
    int succeeded = 0;
    int failed = 0;
    // Measures the longest time between event-loop turns from start() to stop().
    EventLoopGaps gaps;
    gaps.start();
    for (int i = 0; i < pictures; ++i) {
        const QString target = folder.filePath(QStringLiteral("图片%1.jpg").arg(i));
        api.download(QString::fromLatin1(KEY), target, md5, &context,
                     [&succeeded, &failed, &md5](const DownloadResult &result) {
                         // Checked, then out of the way: the folder need not hold them all.
                         if (result.outcome.succeeded() && result.md5 == md5 && QFileInfo(result.targetPath).size() == 8 * MIB)
                             ++succeeded;
                         else
                             ++failed;
                         // Each file is removed once counted, so the folder never holds all 800
                         // MiB.
                         QFile::remove(result.targetPath);
                     });
    }
    // Two minutes for all hundred pictures.
    QTRY_COMPARE_WITH_TIMEOUT(succeeded + failed, pictures, 120000);
    gaps.stop();
    QCOMPARE(failed, 0);
    // The loop must have turned more often than there were pictures.
    QVERIFY(gaps.turns() > pictures);
    QVERIFY2(gaps.longestGapMs() < boundMs, qPrintable(QStringLiteral("longest gap %1 ms").arg(gaps.longestGapMs())));
    qInfo("longest gap between event-loop turns: %lld ms", gaps.longestGapMs());
}

QTEST_GUILESS_MAIN(TestCheckedDownload)

#include "tst_checkeddownload.moc"
