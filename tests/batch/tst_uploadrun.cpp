// The upload run on its own, with QCoreApplication alone: no widget, no
// display. The storage, picture host and site are one scripted loopback server.

#include "api/session.h"
#include "batch/sendpolicy.h"
#include "net/networksetup.h"
#include "picturefiles.h"
#include "queuestatuses.h"
#include "storagestandin.h"

#include "api/api.h"
#include "batch/filemd5.h"
#include "batch/upload/uploadrun.h"
#include "net/transferoutcome.h"
#include "storage/ossapi.h"
#include "store/database.h"
#include "store/history.h"
#include "store/imagequeue.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(StorageStandIn::Service)
Q_DECLARE_METATYPE(ImageStatus)
Q_DECLARE_METATYPE(QList<ScriptedResponse>)

namespace {

// Transfer timeout, in milliseconds, for both clients. A hanging answer fails after a quarter of a
// second rather than after the clients' default time.
const int SHORT_TIMEOUT_MS = 250;
const int RUN_MS = 20000;
// Every retry log line starts with this prefix, followed by the attempt number (see
// transientFailuresAreRetriedOthersNot).
const QString RETRY = QStringLiteral("第");

ScriptedResponse status(int code)
{
    // An error answer with the given HTTP status and a minimal XML error body.
    return ScriptedResponse::withStatus(code, "<Error/>");
}

} // namespace

class TestUploadRun : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fileMd5IsTheDigestOfTheWholeFile_data();
    void fileMd5IsTheDigestOfTheWholeFile();
    void runsWithoutWidgetsAndReportsEachOutcome();
    void twoRunsOnOneClientPairKeepTheirOwnAnswers();
    void transientFailuresAreRetriedOthersNot_data();
    void transientFailuresAreRetriedOthersNot();
    void droppedConnectionIsRetried();
    void hangingUploadEndsAsTimeOut();
    void everyThirdStorageConnectionDroppedStillUploadsAll();
    void failedRegistrationEndsThePicture_data();
    void failedRegistrationEndsThePicture();
    void lapsedLoginIsRenewedOnceAndEveryPictureRegisteredOnce();
    void serviceThatNeverAnswersIsGivenUp_data();
    void serviceThatNeverAnswersIsGivenUp();
    void unreadablePictureEndsAsFailureWithoutRequests_data();
    void unreadablePictureEndsAsFailureWithoutRequests();
    void stopEndsEveryPictureAndSendsNothingMore();
    void retrySendsOnlyWhatFailed();
    void resultRowsListEveryPicture();
    void historyHoldsEveryFinishedPicture();
    void eventLoopTurnsWhileLargePicturesAreHashed();
    void stopWhileHashingLeavesNoFileOpen();

private:
    QList<QString> makePictures(int count);
    // Pictures of tens of MiB: a small picture with junk after its end.
    QList<QString> makeLargePictures(int count, int mebibytes);
    bool anyHashing(int pictures) const;
    void startRun();
    bool waitForEnd(int timeoutMs = RUN_MS);
    QStringList linesFor(const QString &path) const;
    int retryLines() const;

    StorageStandIn standIn;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<QTemporaryDir> picturesDir;
    std::unique_ptr<Api> api;
    Session *session = nullptr;
    SendPolicy *sending = nullptr;
    std::unique_ptr<OSSApi> ossApi;
    std::unique_ptr<UploadRun> run;
    QStringList log;
    QStringList notices;
    QStringList paths; // by id - 1
};

void TestUploadRun::initTestCase()
{
    // QTEST_GUILESS_MAIN creates only a QCoreApplication. This check confirms that no GUI
    // application exists while the run is tested.
    QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    standIn.install();
}

void TestUploadRun::init()
{
    dataDir = std::make_unique<QTemporaryDir>();
    picturesDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid() && picturesDir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dataDir->path()));
    standIn.reset();
    api = std::make_unique<Api>(network);
    session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    api->setGate(session);
    sending = new SendPolicy(session, nullptr, api.get()); // the runs wait while the login has lapsed
    ossApi = std::make_unique<OSSApi>(network);
    api->setTransferTimeout(SHORT_TIMEOUT_MS);
    ossApi->setTransferTimeout(SHORT_TIMEOUT_MS);
    run = std::make_unique<UploadRun>(api.get(), ossApi.get(), database.get());
    run->setSendPolicy(sending);
    RunPolicy policy;
    // Three delays mean at most three retries, so four tries per request. That count is checked by
    // the "upload 500 every time" row and by hangingUploadEndsAsTimeOut.
    policy.retryDelaysMs = {20, 40, 80};
    run->setPolicy(policy);
    log.clear();
    notices.clear();
    paths.clear();
    connect(run.get(), &UploadRun::logLine, this, [this](const QString &line) { log.append(line); });
    connect(run.get(), &UploadRun::notice, this, [this](const QString &line) { notices.append(line); });
}

void TestUploadRun::cleanup()
{
    // The run goes first because it holds the clients and the database, which are released after
    // it, before their directories.
    run.reset();
    ossApi.reset();
    api.reset();
    database.reset();
    picturesDir.reset();
    dataDir.reset();
}

// Pictures with names in id order and an MD5 each; returns the MD5s by id - 1.
QList<QString> TestUploadRun::makePictures(int count)
{
    const QByteArray png = pngBytes(1500, 600);
    QList<QString> md5s;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = png + QByteArray::number(i);
        // Zero-padding to three digits makes names sort in the same order as they were created, so
        // run ids follow paths: id n is paths.at(n - 1).
        paths.append(writeFile(picturesDir->filePath(QStringLiteral("图片%1.png").arg(i, 3, 10, QLatin1Char('0'))), bytes));
        md5s.append(md5Hex(bytes));
    }
    return md5s;
}

QList<QString> TestUploadRun::makeLargePictures(int count, int mebibytes)
{
    const QByteArray png = pngBytes(1500, 600);
    QList<QString> md5s;
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = png;
        // Filler bytes equal to the index give each large picture its own MD5. At 32 MiB, hashing
        // takes long enough to be observed.
        bytes.append(QByteArray(mebibytes * 1024 * 1024, char(i)));
        paths.append(writeFile(picturesDir->filePath(QStringLiteral("大图%1.png").arg(i)), bytes));
        md5s.append(md5Hex(bytes));
    }
    return md5s;
}

bool TestUploadRun::anyHashing(int pictures) const
{
    for (int id = 1; id <= pictures; ++id) {
        // picture(id) may be null while the walk has not reached that file yet.
        const UploadPicture *picture = run->picture(id);
        if (picture && picture->state == UploadPicture::State::Hashing)
            return true;
    }
    return false;
}

void TestUploadRun::startRun()
{
    run->start(picturesDir->path());
}

bool TestUploadRun::waitForEnd(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !run->isRunning(); }, timeoutMs);
}

QStringList TestUploadRun::linesFor(const QString &path) const
{
    QStringList lines;
    for (const QString &line : log) {
        // Cuts the path out of a line but keeps what surrounds it. A line of the form
        // "X：<path>（reason）" becomes "X：（reason）", so lines can be compared whatever the temporary
        // folder is.
        const qsizetype at = line.indexOf(QStringLiteral("：") + path);
        if (at >= 0)
            lines.append(line.left(at + 1) + line.mid(at + 1 + path.size()));
    }
    return lines;
}

int TestUploadRun::retryLines() const
{
    return int(std::count_if(log.cbegin(), log.cend(), [](const QString &line) { return line.startsWith(RETRY); }));
}

void TestUploadRun::fileMd5IsTheDigestOfTheWholeFile_data()
{
    QTest::addColumn<int>("size");
    // Sizes around the chunk boundary (empty, one byte, one short of a chunk, exactly a chunk, one
    // over, and four chunks plus seven) exercise partial and empty final reads.
    const int chunk = 256 * 1024; // what the hash reads at a time
    for (int size : {0, 1, chunk - 1, chunk, chunk + 1, 4 * chunk + 7})
        QTest::addRow("%d bytes", size) << size;
}

void TestUploadRun::fileMd5IsTheDigestOfTheWholeFile()
{
    QFETCH(int, size);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(qint64(i) * 7919 % 251);
    const QString path = writeFile(picturesDir->filePath(QStringLiteral("摘要.bin")), bytes);
    QCOMPARE(fileMd5(path), md5Hex(bytes));
    // A missing file and a directory both give an empty string rather than a digest.
    QVERIFY(fileMd5(picturesDir->filePath(QStringLiteral("没有.bin"))).isEmpty());
    QVERIFY(fileMd5(picturesDir->path()).isEmpty());
}

void TestUploadRun::runsWithoutWidgetsAndReportsEachOutcome()
{
    const QList<QString> md5 = makePictures(4);
    // Four pictures with four outcomes: already stored, upload refused, registration refused, and
    // plain success.
    standIn.stored.insert(md5.at(0));
    standIn.failingUploads.insert(md5.at(1));
    standIn.refusedRegistrations.insert(md5.at(2));
    QSignalSpy finished(run.get(), &UploadRun::finished);
    QSignalSpy finals(run.get(), &UploadRun::itemFinished);

    startRun();
    // Right after start, the run is both running and still walking the folder.
    QVERIFY(run->isRunning() && run->isSearching());
    QVERIFY(waitForEnd());

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finals.count(), 4);
    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, ImageStatus::Exists}, {2, ImageStatus::OssFailed},
                                             {3, ImageStatus::RegisterFailed}, {4, ImageStatus::Uploaded}}));
    const UploadRun::Counters counts = run->counters();
    QCOMPARE(counts.total, 4);
    QCOMPARE(counts.skipped, 1);
    QCOMPARE(counts.failed, 2);
    QCOMPARE(counts.succeeded, 1);
    // No picture is stopped here, so each one counts in exactly one of skipped, failed or
    // succeeded.
    QCOMPARE(counts.skipped + counts.failed + counts.succeeded, counts.total);

    QCOMPARE(linesFor(paths.at(0)), (QStringList{"开始上传：", "图片已存在："}));
    QCOMPARE(linesFor(paths.at(1)), (QStringList{"开始上传：", "发送图片：", "发送失败：（HTTP 403）"}));
    QCOMPARE(linesFor(paths.at(2)), (QStringList{"开始上传：", "发送图片：", "发送成功：", "登记失败：（返回码 9001）"}));
    QCOMPARE(linesFor(paths.at(3)), (QStringList{"开始上传：", "发送图片：", "发送成功：", "上传成功："}));
    QCOMPARE(log.count(QStringLiteral("图片读取完毕！")), 1);
    QVERIFY2(run->summary().startsWith(QStringLiteral("上传完毕：总图片 4，已经存在 1，上传失败 2，上传成功 1，用时 ")),
             qPrintable(run->summary()));
    QCOMPARE(run->picture(2)->reason, QStringLiteral("HTTP 403"));
    // The two failures make the run retryable.
    QVERIFY(run->hasRetryable());

    // No handler ran inside another: nothing nested an event loop while the
    // server was answering the test's own loop.
    QCOMPARE(standIn.deepestLoopLevel, 0);
}

void TestUploadRun::transientFailuresAreRetriedOthersNot_data()
{
    QTest::addColumn<StorageStandIn::Service>("service");
    QTest::addColumn<QList<ScriptedResponse>>("answers");
    QTest::addColumn<ImageStatus>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("probes");
    QTest::addColumn<int>("uploads");
    QTest::addColumn<int>("retries");

    using S = StorageStandIn;
    // A 204 answer is an upload accepted, and a 404 answer to a probe means the picture is not
    // stored.
    const ScriptedResponse ok = ScriptedResponse::withStatus(204);
    const ScriptedResponse absent = status(404);

    // The last three columns are requests per service and retry lines. For "probe 500 every time",
    // there are four probes (one try and three retries), then the picture is treated as absent and
    // uploaded once.
    QTest::newRow("upload 503 then 204") << S::Upload << QList<ScriptedResponse>{status(503), ok} << ImageStatus::Uploaded << QString() << 1 << 2 << 1;
    QTest::newRow("upload 429 then 204") << S::Upload << QList<ScriptedResponse>{status(429), ok} << ImageStatus::Uploaded << QString() << 1 << 2 << 1;
    // A 403 or 400 answer ends the picture at once, so the scripted 204 that follows is never
    // used.
    QTest::newRow("upload 403 is final") << S::Upload << QList<ScriptedResponse>{status(403), ok} << ImageStatus::OssFailed << "HTTP 403" << 1 << 1 << 0;
    QTest::newRow("upload 400 is final") << S::Upload << QList<ScriptedResponse>{status(400), ok} << ImageStatus::OssFailed << "HTTP 400" << 1 << 1 << 0;
    QTest::newRow("upload 500 every time") << S::Upload << QList<ScriptedResponse>{status(500)} << ImageStatus::OssFailed << "HTTP 500" << 1 << 4 << 3;
    QTest::newRow("probe 503 then absent") << S::Probe << QList<ScriptedResponse>{status(503), absent} << ImageStatus::Uploaded << QString() << 2 << 1 << 1;
    QTest::newRow("probe absent is no failure") << S::Probe << QList<ScriptedResponse>{absent} << ImageStatus::Uploaded << QString() << 1 << 1 << 0;
    QTest::newRow("probe 500 every time counts as absent") << S::Probe << QList<ScriptedResponse>{status(500)} << ImageStatus::Uploaded << QString() << 4 << 1 << 3;
    // A probe answered with a body means the picture is stored, so it counts as existing and is
    // never uploaded.
    QTest::newRow("probe 503 then stored") << S::Probe << QList<ScriptedResponse>{status(503), ScriptedResponse::ok("GIF89a")} << ImageStatus::Exists << QString() << 2 << 0 << 1;
}

void TestUploadRun::transientFailuresAreRetriedOthersNot()
{
    QFETCH(StorageStandIn::Service, service);
    QFETCH(QList<ScriptedResponse>, answers);
    QFETCH(ImageStatus, status);
    QFETCH(QString, reason);
    QFETCH(int, probes);
    QFETCH(int, uploads);
    QFETCH(int, retries);

    const QList<QString> md5 = makePictures(1);
    // Answers are handed out in order for this MD5. The single-answer rows show that the last
    // answer keeps being given for later requests.
    standIn.script(service, md5.first(), answers);
    startRun();
    QVERIFY(waitForEnd());

    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, status}}));
    QCOMPARE(run->picture(1)->reason, reason);
    QCOMPARE(standIn.requestsFor(StorageStandIn::Probe), probes);
    QCOMPARE(standIn.requestsFor(StorageStandIn::Upload), uploads);
    // A registration is sent only when the upload succeeded.
    QCOMPARE(standIn.requestsFor(StorageStandIn::Registration), status == ImageStatus::Uploaded ? 1 : 0);
    QCOMPARE(retryLines(), retries);
    for (int attempt = 1; attempt <= retries; ++attempt)
        QVERIFY(log.filter(QStringLiteral("第%1次重试：").arg(attempt) + paths.first()).size() == 1);
}

void TestUploadRun::droppedConnectionIsRetried()
{
    // The network layer itself sends a request again when its connection
    // closes unanswered, as often as it sees fit: enough drops reach the run.
    const QList<QString> md5 = makePictures(1);
    const ScriptedResponse drop = ScriptedResponse::dropped();
    // Five dropped connections, then success. The network layer resends on its own as well, so
    // only some drops reach the run; this is why retries are checked as at least one.
    standIn.script(StorageStandIn::Upload, md5.first(), {drop, drop, drop, drop, drop, ScriptedResponse::withStatus(204)});
    startRun();
    QVERIFY(waitForEnd());

    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, ImageStatus::Uploaded}}));
    QVERIFY(retryLines() >= 1);
    // The first retry line gives the closed connection as its reason.
    QCOMPARE(log.filter(QStringLiteral("第1次重试：") + paths.first() + QStringLiteral("（连接被关闭）")).size(), 1);
    // The server saw all six requests, each dropped one and the final one.
    QCOMPARE(standIn.uploads.size(), 6);
}

void TestUploadRun::everyThirdStorageConnectionDroppedStillUploadsAll()
{
    const int pictures = 60;
    const QList<QString> md5 = makePictures(pictures);
    // Every third connection to storage is dropped. Across 60 pictures this happens often, yet
    // every picture must still end as uploaded.
    standIn.dropEveryNth = 3;
    startRun();
    QVERIFY(waitForEnd());

    const QMap<int, ImageStatus> final = queueStatuses(*database);
    QCOMPARE(final.size(), pictures);
    for (const ImageStatus each : final)
        QCOMPARE(each, ImageStatus::Uploaded);
    QCOMPARE(run->counters().succeeded, pictures);
    // No notice, so the dropped connections never made the run give up a service.
    QVERIFY(notices.isEmpty());
    // Each picture is in the bucket under its key and registered once.
    QCOMPARE(QSet<QString>(standIn.uploads.cbegin(), standIn.uploads.cend()),
             QSet<QString>(md5.cbegin(), md5.cend()));
    QCOMPARE(standIn.registrations.size(), pictures);
}

void TestUploadRun::hangingUploadEndsAsTimeOut()
{
    const QList<QString> md5 = makePictures(1);
    // The single hanging answer stands for every try, so each of the four tries waits out
    // SHORT_TIMEOUT_MS.
    standIn.script(StorageStandIn::Upload, md5.first(), {ScriptedResponse::hanging()});
    startRun();
    QVERIFY(waitForEnd());

    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, ImageStatus::OssFailed}}));
    QCOMPARE(run->picture(1)->reason, QStringLiteral("超时"));
    QCOMPARE(standIn.uploads.size(), 4); // the first try and three more
    QCOMPARE(linesFor(paths.first()).constLast(), QStringLiteral("发送失败：（超时）"));
    QCOMPARE(run->counters().failed, 1);
}

void TestUploadRun::failedRegistrationEndsThePicture_data()
{
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::addColumn<QString>("reason");

    // Returned codes and malformed bodies, as well as HTTP and connection failures, all end the
    // registration with their own reason.
    QTest::newRow("9001") << ScriptedResponse::ok("code=9001") << "返回码 9001";
    QTest::newRow("1003") << ScriptedResponse::ok("code=1003") << "返回码 1003";
    QTest::newRow("empty body") << ScriptedResponse::ok({}) << "空回复";
    QTest::newRow("no code") << ScriptedResponse::ok("token=x") << "无返回码";
    QTest::newRow("HTTP 500") << status(500) << "HTTP 500";
    QTest::newRow("dropped connection") << ScriptedResponse::dropped() << "连接被关闭";
    QTest::newRow("hanging") << ScriptedResponse::hanging() << "超时";
}

void TestUploadRun::failedRegistrationEndsThePicture()
{
    QFETCH(ScriptedResponse, answer);
    QFETCH(QString, reason);

    const QList<QString> md5 = makePictures(3);
    // Only the second picture's registration gets the scripted answer. The first and third still
    // succeed.
    standIn.script(StorageStandIn::Registration, md5.at(1), {answer});
    startRun();
    QVERIFY(waitForEnd());

    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, ImageStatus::Uploaded}, {2, ImageStatus::RegisterFailed}, {3, ImageStatus::Uploaded}}));
    QCOMPARE(run->picture(2)->reason, reason);
    QCOMPARE(linesFor(paths.at(1)).constLast(), QStringLiteral("登记失败：（") + reason + QStringLiteral("）"));
    const UploadRun::Counters counts = run->counters();
    QCOMPARE(counts.failed, 1);
    QCOMPARE(counts.succeeded, 2);
    QCOMPARE(counts.skipped + counts.failed + counts.succeeded, counts.total);
    // Never sent again by itself: the site may have recorded it already. (The
    // network layer itself sends a request again once when its connection drops.)
    const auto sent = std::count_if(standIn.registrations.cbegin(), standIn.registrations.cend(),
                                    [&md5](const QPair<QString, QString> &registration) { return registration.first == md5.at(1); });
    // With a dropped connection, the network layer may resend once, so one or two requests are
    // accepted. In every other case exactly one registration is sent.
    QCOMPARE(sent, answer.drop ? qMin<qsizetype>(sent, 2) : 1);
    QVERIFY(sent >= 1);
    // The run itself never retries a registration.
    QCOMPARE(retryLines(), 0);
}

void TestUploadRun::lapsedLoginIsRenewedOnceAndEveryPictureRegisteredOnce()
{
    const QString digest = QStringLiteral("5ebe2294ecd0e0f08eab7690d2a6ee69");
    const int count = 20;
    const int lapseAt = 10;
    const QList<QString> md5 = makePictures(count);
    // The credential reader answers on the next turn of the event loop through a zero-time
    // singleShot with a context object. Renewal is asynchronous, so no loop is nested.
    session->setCredentialReader(
        [digest](const QString &, const QObject *context, std::function<void(const QString &)> done) {
            QTimer::singleShot(0, context, [done = std::move(done), digest] { done(digest); });
        });
    QSignalSpy loggedIn(api.get(), &Api::successLogin);
    // The test logs in before the run, so registrations carry the first login's token from the
    // start.
    api->loginWithMd5(QStringLiteral("alice"), digest);
    QVERIFY(loggedIn.wait());
    // Half-way through, the first login lapses: from then on only the next
    // login's token is taken.
    standIn.requiredToken = "t1";
    // The callback gets the number of registrations before this one. At 10, the server starts
    // requiring the second token, so the 11th registration onward is refused until the login is
    // renewed.
    standIn.beforeRegistration = [this](int before) {
        if (before == lapseAt)
            standIn.requiredToken = "t2";
    };

    startRun();
    QVERIFY(waitForEnd());

    // Two logins: the one the test made and exactly one renewal.
    QCOMPARE(standIn.logins, 2);
    QCOMPARE(run->counters().succeeded, count);
    QCOMPARE(run->counters().failed, 0);
    QMap<QString, int> taken;
    QMap<QString, int> refused;
    for (int i = 0; i < standIn.registrations.size(); ++i) {
        // Registrations 0 to 9 expect the first token, and the later ones the second. Each request
        // is tallied per MD5 as taken or refused.
        const QByteArray good = i < lapseAt ? "t1" : "t2";
        (standIn.registrationTokens.at(i) == good ? taken : refused)[standIn.registrations.at(i).first] += 1;
    }
    // Every picture registered exactly once; each refused registration sent
    // exactly once more.
    QCOMPARE(taken.size(), count);
    for (const QString &picture : md5)
        QCOMPARE(taken.value(picture), 1);
    QVERIFY(!refused.isEmpty());
    for (auto it = refused.cbegin(); it != refused.cend(); ++it)
        QCOMPARE(it.value(), 1);
    // Example: 20 accepted registrations plus one per refused picture. If three were refused,
    // there are 23 in all.
    QCOMPARE(standIn.registrations.size(), count + refused.size());
    // The renewal is reported once, and the lapse never reaches the user as a notice.
    QCOMPARE(notices.count(Session::renewedText()), 1);
    QCOMPARE(notices.count(Session::lapsedText()), 0);
    const QMap<int, ImageStatus> statuses = queueStatuses(*database);
    for (const ImageStatus status : statuses)
        QCOMPARE(status, ImageStatus::Uploaded);
}

void TestUploadRun::serviceThatNeverAnswersIsGivenUp_data()
{
    QTest::addColumn<StorageStandIn::Service>("service");
    QTest::addColumn<ImageStatus>("status");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("line"); // how the log tells the last picture's end

    QTest::newRow("bucket") << StorageStandIn::Upload << ImageStatus::OssFailed
                            << "存储桶无响应（连续失败 12 次），本次不再向其发送" << "发送失败：";
    QTest::newRow("site") << StorageStandIn::Registration << ImageStatus::RegisterFailed
                          << "站点无响应（连续失败 12 次），本次不再向其发送" << "登记失败：";
    QTest::newRow("picture host") << StorageStandIn::Probe << ImageStatus::OssFailed
                                  << "图片服务器无响应（连续失败 12 次），本次不再向其发送" << "查询失败：";
}

void TestUploadRun::serviceThatNeverAnswersIsGivenUp()
{
    QFETCH(StorageStandIn::Service, service);
    QFETCH(ImageStatus, status);
    QFETCH(QString, notice);
    QFETCH(QString, line);

    const int pictures = 30;
    makePictures(pictures);
    // Every request to the chosen service hangs until it times out.
    standIn.answerAll(service, ScriptedResponse::hanging());
    startRun();
    // Each try waits out its time-out: were every picture tried, the run
    // would take thirty time-outs at the least.
    QVERIFY(waitForEnd(pictures * SHORT_TIMEOUT_MS));

    const QMap<int, ImageStatus> final = queueStatuses(*database);
    QCOMPARE(final.size(), pictures);
    for (const ImageStatus each : final)
        QCOMPARE(each, status);
    QCOMPARE(notices, QStringList{notice});
    // Fewer requests than pictures: once the service is given up, the remaining pictures fail
    // without a request.
    QVERIFY2(standIn.requestsFor(service) < pictures, QByteArray::number(standIn.requestsFor(service)).constData());
    QCOMPARE(run->counters().failed, pictures);
    // The last picture's reason names the unresponsive service rather than a timeout.
    QVERIFY(run->picture(pictures)->reason.endsWith(QStringLiteral("无响应")));
    QCOMPARE(linesFor(paths.constLast()).constLast(),
             line + QStringLiteral("（") + run->picture(pictures)->reason + QStringLiteral("）"));
    // However many were waiting, no more than six were on the wire to one host.
    for (const char *host : {"img.zamtu.test", "zamtu.oss.zamtu.test"})
        QVERIFY(standIn.server.mostInFlight(host) <= 6);
}

void TestUploadRun::twoRunsOnOneClientPairKeepTheirOwnAnswers()
{
    // A second run, with its own database and folder, on the same two clients.
    QTemporaryDir otherData;
    QTemporaryDir otherPictures;
    QVERIFY(otherData.isValid() && otherPictures.isValid());
    Database otherDatabase;
    QVERIFY(otherDatabase.open(otherData.path()));
    UploadRun other(api.get(), ossApi.get(), &otherDatabase);
    other.setPolicy(run->runPolicy());

    const QList<QString> md5 = makePictures(6);
    const QByteArray png = pngBytes(1500, 600);
    QList<QString> otherMd5;
    for (int i = 0; i < 6; ++i) {
        // "other" in the bytes gives the second set of pictures MD5s that differ from the first
        // set.
        const QByteArray bytes = png + "other" + QByteArray::number(i);
        writeFile(otherPictures.filePath(QStringLiteral("别的%1.png").arg(i)), bytes);
        otherMd5.append(md5Hex(bytes));
    }
    // The same ids in both runs, with different answers: the first run's
    // pictures are all stored already, the other's are all new.
    for (const QString &key : md5)
        standIn.stored.insert(key);

    startRun();
    // Both runs start before either is awaited, so their requests interleave on the same clients.
    QVERIFY(other.start(otherPictures.path()).isEmpty());
    QVERIFY(waitForEnd());
    QVERIFY(QTest::qWaitFor([&other] { return !other.isRunning(); }, RUN_MS));

    QCOMPARE(run->counters().skipped, 6);
    QCOMPARE(run->counters().succeeded + run->counters().failed, 0);
    QCOMPARE(other.counters().succeeded, 6);
    QCOMPARE(other.counters().skipped + other.counters().failed, 0);
    for (int id = 1; id <= 6; ++id) {
        QCOMPARE(run->picture(id)->status(), ImageStatus::Exists);
        QCOMPARE(other.picture(id)->status(), ImageStatus::Uploaded);
        // Ids start at 1 in both runs. Each run's pictures keep their own MD5s and outcomes, so
        // answers are never crossed between runs.
        QCOMPARE(other.picture(id)->md5, otherMd5.at(id - 1));
    }
    QCOMPARE(queueStatuses(*database).values(), QList<ImageStatus>(6, ImageStatus::Exists));
    QCOMPARE(queueStatuses(otherDatabase).values(), QList<ImageStatus>(6, ImageStatus::Uploaded));
    // Only the other run's six pictures are registered. The first run's are already stored.
    QCOMPARE(standIn.registrations.size(), 6);
}

void TestUploadRun::unreadablePictureEndsAsFailureWithoutRequests_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file removed after the scan") << "removed";
    QTest::newRow("path is a folder") << "folder";
}

void TestUploadRun::unreadablePictureEndsAsFailureWithoutRequests()
{
    QFETCH(QString, kind);
    // One picture at a time: the second waits, already found by the walk, while
    // the first one's probe is held; meanwhile its file goes.
    RunPolicy policy = run->runPolicy();
    // With hashAhead at 1, the second picture stays queued, unread, while the first one's probe
    // hangs.
    policy.hashAhead = 1;
    run->setPolicy(policy);
    const QList<QString> md5 = makePictures(2);
    // The first probe hangs until it times out, and the retry then finds the picture stored.
    standIn.script(StorageStandIn::Probe, md5.at(0), {ScriptedResponse::hanging(), ScriptedResponse::ok("stored")});
    QSignalSpy finals(run.get(), &UploadRun::itemFinished);
    startRun();
    // Waits until the walk has found the second picture and the first is being probed.
    QTRY_VERIFY(run->picture(2) && run->picture(1)->state == UploadPicture::State::Probing);
    QCOMPARE(run->picture(2)->state, UploadPicture::State::Queued);
    QVERIFY(QFile::remove(paths.at(1)));
    // A folder at the file's path cannot be read as a picture either.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(paths.at(1)));

    QVERIFY(waitForEnd());
    QCOMPARE(finals.count(), 2);
    // The only line for the second picture is the read failure. Not even a start line appears
    // before it.
    QCOMPARE(linesFor(paths.at(1)), QStringList{QStringLiteral("读取失败：")});
    QCOMPARE(run->counters().failed, 1);
    QCOMPARE(run->picture(2)->status(), ImageStatus::ReadFailed);
    QCOMPARE(findImageById(*database, 2).status, statusText(ImageStatus::ReadFailed));
    // Leaves 100 ms for any stray request to reach the server.
    QTest::qWait(100); // time for a stray request to arrive
    QVERIFY(!standIn.probes.contains(md5.at(1)));
    QVERIFY(!standIn.uploads.contains(md5.at(1)));
}

void TestUploadRun::stopEndsEveryPictureAndSendsNothingMore()
{
    const QList<QString> md5 = makePictures(20);
    // One picture stored before, one waiting to be tried again, the rest
    // stuck on the wire or in the queue behind it.
    standIn.stored.insert(md5.at(0));
    // The second picture's probe gets 503, so a retry is pending when the run stops.
    standIn.script(StorageStandIn::Probe, md5.at(1), {status(503), status(404)});
    // Every upload hangs, and the 60 s timeout keeps them in flight until the stop.
    standIn.answerAll(StorageStandIn::Upload, ScriptedResponse::hanging());
    ossApi->setTransferTimeout(60000);
    RunPolicy slowRetries;
    // One 500 ms delay keeps the pending retry waiting long enough for the stop to come first.
    slowRetries.retryDelaysMs = {500};
    run->setPolicy(slowRetries);
    QSignalSpy finished(run.get(), &UploadRun::finished);

    startRun();
    // Six uploads in flight to the storage host, the per-host limit seen in
    // serviceThatNeverAnswersIsGivenUp.
    QTRY_COMPARE_WITH_TIMEOUT(standIn.server.inFlight("zamtu.oss.zamtu.test"), 6, RUN_MS);
    QTRY_COMPARE(retryLines(), 1);
    run->stop();

    // stop emits finished before it returns, exactly once.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!run->isRunning());
    QVERIFY(run->wasStopped());
    QMap<int, ImageStatus> expected;
    for (int id = 1; id <= 20; ++id)
        expected.insert(id, id == 1 ? ImageStatus::Exists : ImageStatus::Stopped);
    QCOMPARE(queueStatuses(*database), expected);
    const UploadRun::Counters counts = run->counters();
    QCOMPARE(counts.stopped, 19);
    QCOMPARE(counts.skipped + counts.stopped, counts.total);
    QVERIFY2(run->summary().startsWith(QStringLiteral("上传已停止：总图片 20，已经存在 1，上传失败 0，上传成功 0，已停止 19，")),
             qPrintable(run->summary()));

    // The connections of the requests called off close; a request on its way
    // before the stop arrives before its connection's end. Nothing more goes out.
    QTRY_COMPARE(standIn.server.inFlight("zamtu.oss.zamtu.test") + standIn.server.inFlight("img.zamtu.test"), 0);
    const int sent = standIn.server.requestCount();
    // 700 ms is longer than the 500 ms retry delay, so a retry that survived the stop would have
    // gone out by now.
    QTest::qWait(700); // longer than the pause before the pending retry
    QCOMPARE(standIn.server.requestCount(), sent);
    // Stopped pictures can be taken again.
    QCOMPARE(run->hasRetryable(), true);
}

void TestUploadRun::retrySendsOnlyWhatFailed()
{
    const QList<QString> md5 = makePictures(5);
    standIn.stored.insert(md5.at(0));                                        // 1 exists
    // Pictures 3 and 5 are refused once and then accepted. Picture 4's registration is refused
    // once and then accepted.
    standIn.script(StorageStandIn::Upload, md5.at(2), {status(403), ScriptedResponse::withStatus(204)});
    standIn.script(StorageStandIn::Registration, md5.at(3), {ScriptedResponse::ok("code=9001"), ScriptedResponse::ok("code=0000")});
    standIn.script(StorageStandIn::Upload, md5.at(4), {status(403), ScriptedResponse::withStatus(204)});
    startRun();
    QVERIFY(waitForEnd());
    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, ImageStatus::Exists}, {2, ImageStatus::Uploaded}, {3, ImageStatus::OssFailed},
                                             {4, ImageStatus::RegisterFailed}, {5, ImageStatus::OssFailed}}));
    QVERIFY(run->hasRetryable());
    // Clears what the server recorded, so the checks below count only the retry.
    standIn.server.clear();
    standIn.probes.clear();
    standIn.uploads.clear();
    standIn.registrations.clear();

    QSignalSpy finished(run.get(), &UploadRun::finished);
    // retryFailed starts at once, so the run is already running when it returns.
    run->retryFailed();
    QVERIFY(run->isRunning());
    QVERIFY(finished.wait(RUN_MS));

    QCOMPARE(queueStatuses(*database), (QMap<int, ImageStatus>{{1, ImageStatus::Exists}, {2, ImageStatus::Uploaded}, {3, ImageStatus::Uploaded},
                                             {4, ImageStatus::Uploaded}, {5, ImageStatus::Uploaded}}));
    // Only the failed ones went out again; the one in the bucket already was
    // registered without being sent again.
    auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    // Picture 4 is already in the bucket, so it is neither probed nor uploaded again, only
    // registered.
    QCOMPARE(sorted(standIn.probes), sorted({md5.at(2), md5.at(4)}));
    QCOMPARE(sorted(standIn.uploads), sorted({md5.at(2), md5.at(4)}));
    QStringList registered;
    for (const auto &registration : std::as_const(standIn.registrations))
        registered.append(registration.first);
    QCOMPARE(sorted(registered), sorted({md5.at(2), md5.at(3), md5.at(4)}));

    // The counters and the summary speak of the whole run.
    const UploadRun::Counters counts = run->counters();
    QCOMPARE(counts.total, 5);
    QCOMPARE(counts.skipped, 1);
    QCOMPARE(counts.failed, 0);
    QCOMPARE(counts.succeeded, 4);
    QVERIFY2(run->summary().startsWith(QStringLiteral("上传完毕：总图片 5，已经存在 1，上传失败 0，上传成功 4，")),
             qPrintable(run->summary()));
    QVERIFY(!run->hasRetryable());
    // The folder is walked only once, in the first run. The retry does not walk it again.
    QCOMPARE(log.count(QStringLiteral("图片读取完毕！")), 1);
}

void TestUploadRun::resultRowsListEveryPicture()
{
    const QList<QString> md5 = makePictures(2);
    standIn.failingUploads.insert(md5.at(1));
    startRun();
    QVERIFY(waitForEnd());

    const QList<QStringList> rows = run->resultRows();
    QCOMPARE(rows.size(), 3);
    // A header row, then one row per picture in id order. The reason is empty for a success.
    QCOMPARE(rows.at(0), (QStringList{"编号", "文件名", "路径", "MD5", "状态", "原因"}));
    QCOMPARE(rows.at(1), (QStringList{"1", "图片000.png", paths.at(0), md5.at(0), statusText(ImageStatus::Uploaded), QString()}));
    QCOMPARE(rows.at(2), (QStringList{"2", "图片001.png", paths.at(1), md5.at(1), statusText(ImageStatus::OssFailed), "HTTP 403"}));
}

void TestUploadRun::historyHoldsEveryFinishedPicture()
{
    const QList<QString> md5 = makePictures(4);
    // Picture 2 is stored, picture 3's upload fails, and picture 4's registration is refused with
    // code 8003.
    standIn.stored.insert(md5.at(1));
    standIn.failingUploads.insert(md5.at(2));
    standIn.script(StorageStandIn::Registration, md5.at(3), {ScriptedResponse::ok("code=8003")});
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    startRun();
    QVERIFY(waitForEnd());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // Gathered with the queue's writes; they are in once the run is over.
    History history(*database);
    HistoryFilter uploads;
    // Excludes download entries, leaving only this run's upload entries.
    uploads.downloads = false;
    QList<HistoryEntry> rows = history.page(uploads, 0, 10);
    // Sorting by path matches row i to paths.at(i), because the names are zero-padded.
    std::sort(rows.begin(), rows.end(),
              [](const HistoryEntry &a, const HistoryEntry &b) { return a.subject < b.subject; });
    const QStringList statuses{statusText(ImageStatus::Uploaded), statusText(ImageStatus::Exists),
                               statusText(ImageStatus::OssFailed), statusText(ImageStatus::RegisterFailed)};
    const QStringList reasons{QString(), QString(), "HTTP 403", "返回码 8003"};
    QCOMPARE(rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const HistoryEntry &row = rows.at(i);
        QCOMPARE(row.subject, paths.at(i));
        QCOMPARE(row.md5, md5.at(i));
        QCOMPARE(row.status, statuses.at(i));
        QCOMPARE(row.reason, reasons.at(i));
        // A row counts as failed exactly when it has a reason.
        QCOMPARE(row.failed, !reasons.at(i).isEmpty());
        QCOMPARE(row.account, api->account());
        QVERIFY(row.timeMs >= before && row.timeMs <= after);
        QCOMPARE(row.nextTryMs, qint64(0)); // only a watch makes a picture wait
    }

    // The failed pictures taken again: a row more each, the earlier ones
    // stay. The bucket takes the one it refused; the site refuses the other
    // once more.
    standIn.failingUploads.clear();
    QCOMPARE(run->retryFailed(), QString());
    QVERIFY(waitForEnd());
    HistoryFilter failed;
    failed.failedOnly = true;
    // The first run gave two failures and the retry adds picture 4's refusal again (its one
    // scripted answer repeats), so 3. Succeeded is picture 1 plus retried picture 3, so 2. Rows
    // are 4 + 2 = 6.
    QCOMPARE(history.count(failed), 3);
    HistoryFilter succeeded;
    succeeded.status = statusText(ImageStatus::Uploaded);
    QCOMPARE(history.count(succeeded), 2);
    QCOMPARE(history.count({}), 6);
}

void TestUploadRun::eventLoopTurnsWhileLargePicturesAreHashed()
{
    const int pictures = 3;
    // Three pictures of 32 MiB, all stored already, so the run only hashes and probes them.
    const QList<QString> md5 = makeLargePictures(pictures, 32);
    for (const QString &each : md5)
        standIn.stored.insert(each);
    // Ticks of a fast timer that come while a picture is being hashed: none
    // at all if the hashing held the event loop up.
    int ticksWhileHashing = 0;
    QTimer ticker;
    // Ticks every 5 ms. At least three must fall while a picture is being hashed.
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [this, &ticksWhileHashing] {
        if (anyHashing(3))
            ++ticksWhileHashing;
    });
    ticker.start();

    startRun();
    QVERIFY(waitForEnd());
    QVERIFY2(ticksWhileHashing >= 3, qPrintable(QString::number(ticksWhileHashing)));
    QCOMPARE(run->counters().skipped, pictures);
    for (int id = 1; id <= pictures; ++id)
        QVERIFY(md5.contains(run->picture(id)->md5));
}

void TestUploadRun::stopWhileHashingLeavesNoFileOpen()
{
    const int pictures = 4;
    // Pictures of 64 MiB and probes that hang keep the run busy, so the stop comes during hashing.
    makeLargePictures(pictures, 64);
    standIn.answerAll(StorageStandIn::Probe, ScriptedResponse::hanging());
    QSignalSpy finished(run.get(), &UploadRun::finished);

    startRun();
    QTRY_VERIFY(anyHashing(pictures));
    run->stop();

    QCOMPARE(finished.count(), 1);
    // The stop ends every picture, so finished equals total.
    QCOMPARE(run->counters().finished, run->counters().total);
#ifdef Q_OS_LINUX
    // Right away, before the event loop turns again.
    const QString pictureFolder = QDir(picturesDir->path()).canonicalPath();
    // On Linux each entry under /proc/self/fd links to an open file. None may point into the
    // picture folder, whose canonical path is compared in case the temporary path contains a link.
    const QFileInfoList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &descriptor : descriptors)
        QVERIFY2(!descriptor.symLinkTarget().startsWith(pictureFolder), qPrintable(descriptor.symLinkTarget()));
#endif
}

QTEST_GUILESS_MAIN(TestUploadRun)
#include "tst_uploadrun.moc"
