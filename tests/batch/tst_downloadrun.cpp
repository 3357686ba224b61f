/*
 * Runs DownloadRun end to end against one local TestHttpServer that plays the site and, reached as
 * an HTTP proxy, the picture host. Its handler, set once in initTestCase, routes by target:
 * picture keys to pictureScript, everyPicture, the pictures map or the made picture's bytes, in
 * that order; the spreadsheet URI to sheetResponse; number queries to the bodies setNumber builds;
 * anything else to 404. init builds a fresh database, output folder and run for each test; tests
 * start a number and wait for finished through runNumber or waitForEnd, then check row statuses,
 * counters, the summary, files on disk and recorded requests.
 */
#include "api/api.h"
#include "api/session.h"
#include "batch/sendpolicy.h"
#include "batch/download/downloadrun.h"
#include "batch/runpolicy.h"
#include "net/networksetup.h"
#include "net/transferlimits.h"
#include "net/transferoutcome.h"
#include "storage/ossapi.h"
#include "store/database.h"
#include "store/history.h"

#include "batch/filemd5.h"
#include "picturefiles.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

// Lets ScriptedResponse be a column of the QTest data tables below, fetched with QFETCH.
Q_DECLARE_METATYPE(ScriptedResponse)

namespace {

// The run's rows, in order.
QList<const DownloadRow *> rowsOf(const DownloadRun &run)
{
    // The pointers point into the run's own rows; nothing is copied.
    QList<const DownloadRow *> rows;
    for (int i = 0; i < run.rowCount(); ++i)
        rows.append(&run.row(i));
    return rows;
}

// Through the proxy a picture request's target is the whole URL, so the key is what follows this
// prefix; PICTURE_HOST is the name the server keeps in-flight counts under.
const QByteArray PICTURE_PREFIX = "http://img.zamtu.test/";
const QByteArray PICTURE_HOST = "img.zamtu.test";
// The number follows this prefix percent-encoded, and the handler decodes it.
const QByteArray NUMBER_QUERY = "/index.php?m=api&f=download&no=";
const QString SHEET_URI = u"/excel/sheet.xls"_s;
const QByteArray SHEET_BYTES = "<Workbook>表格</Workbook>";
// Bound on waits for a run to end or for the server's connections to close.
const int SETTLE_MS = 10000;
// Short enough that a picture host that never answers is noticed quickly,
// long enough for any loopback answer.
const int SHORT_TIMEOUT_MS = 300;

// Status texts as statusText gives them, which the summary and the result rows use too.
const QString SUCCESS = u"下载成功"_s;
const QString FAILURE = u"下载失败"_s;
const QString STOPPED = u"已停止"_s;
const QString LOCAL = u"本地已有"_s;
const QString CHECKING = u"核对中"_s;
// Long enough ago that a cache entry made now is trusted.
const QDateTime LONG_AGO = QDateTime::currentDateTimeUtc().addSecs(-3600);

// One line of a number's answer: the category and name that make the path, and the key the picture
// is fetched by.
struct Row
{
    QString category;
    QString name;
    QString md5;
};

// The pictures made for the tests, under their keys: a key is the MD5 of its
// picture's bytes.
QHash<QByteArray, QByteArray> &madePictures()
{
    // Static, so a key and its bytes stay the same for the whole test program and the handler can
    // answer any key made so far.
    static QHash<QByteArray, QByteArray> pictures;
    return pictures;
}

QString keyOf(int i)
{
    // keyOf(1), for one, is the MD5 of 4006 bytes: JPEG:1 and then 4000 p characters. Calling it
    // again for the same i yields the same key and stores the same bytes again.
    const QByteArray bytes = "JPEG:" + QByteArray::number(i) + QByteArray(4000, 'p');
    const QString key = md5Hex(bytes);
    madePictures().insert(key.toUtf8(), bytes);
    return key;
}

// The picture stored under key; for a key no picture was made for, bytes
// that are not its picture.
QByteArray pictureBytes(const QByteArray &key)
{
    // Unknown keys get padded bytes built from the key itself, so the handler has a default answer
    // for every key.
    return madePictures().value(key, "JPEG:" + key + QByteArray(4000, 'p'));
}

// The summary with its seconds blanked out: "用时 X 秒".
QString withoutSeconds(QString summary)
{
    // One digit after the point, as in 用时 12.3 秒, which becomes 用时 X 秒.
    static const QRegularExpression seconds(u"用时 \\d+\\.\\d 秒"_s);
    return summary.replace(seconds, u"用时 X 秒"_s);
}

// Every file and folder below root, relative to it, sorted.
QStringList tree(const QString &root)
{
    QStringList entries;
    // Hidden entries are listed too, so no leftover escapes a comparison, and sorting makes the
    // order of listing irrelevant.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

QStringList partFiles(const QString &root)
{
    // What an unfinished transfer leaves behind in the folder.
    return tree(root).filter(QRegularExpression(u"\\.part$"_s));
}

} // namespace

class TestDownloadRun : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pictureFailures_data();
    void pictureFailures();
    void pictureHostNeverAnswering_isGivenUpOnce();
    void atMostSixDownloadsInFlight();
    void countersAddUp();
    void spreadsheetFailure_isReportedAndRetried_data();
    void spreadsheetFailure_isReportedAndRetried();
    void stop_callsOffEverythingInFlight();
    void retryFailed_sendsOnlyTheFailedRows();
    void mismatchingBody_failsAndLeavesNoFile_data();
    void mismatchingBody_failsAndLeavesNoFile();
    void localFile_isKeptOnlyWhenItHoldsThePicture_data();
    void localFile_isKeptOnlyWhenItHoldsThePicture();
    void secondRunFetchesNothing_thirdReadsNothing();
    void rowsSharingOnePath_keepEveryPicture_data();
    void rowsSharingOnePath_keepEveryPicture();
    void namesOtherFileSystemsRefuse_areSavedInsideTheFolder();
    void stopWhileChecking_endsEveryRow();
    void cutOffPicture_isContinuedByItsNextTry_data();
    void cutOffPicture_isContinuedByItsNextTry();
    void historyHoldsEveryRowWithAPicture();

private:
    void setNumber(const QString &no, const QList<Row> &rows, bool withSheet = false);
    bool runNumber(const QString &no);
    bool waitForEnd(int ends);
    QStringList pictureRequests() const;
    int requestsFor(const QByteArray &target) const;
    QStringList statuses() const;
    QString picturePath(const QString &category, const QString &name) const;
    QByteArray siteHost() const;
    void verifyCountersAddUp() const;

    // One server for all tests: init clears its records, while the handler set in initTestCase
    // stays.
    TestHttpServer server;
    QHash<QString, QByteArray> numbers;
    QHash<QByteArray, ScriptedResponse> pictures;
    std::optional<ScriptedResponse> everyPicture; // answers every picture request when set
    // Answers the picture requests when set, before everyPicture and pictures.
    std::function<ScriptedResponse(const RecordedRequest &)> pictureScript;
    // Reset to the spreadsheet's bytes by init, so each test starts with a good spreadsheet.
    ScriptedResponse sheetResponse;

    std::unique_ptr<QTemporaryDir> tempDir;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<Api> api;
    Session *session = nullptr;
    SendPolicy *sending = nullptr;
    std::unique_ptr<OSSApi> ossApi;
    std::unique_ptr<DownloadRun> run;
    // Made after the run in init and reset before it in cleanup, as they watch its signals.
    std::unique_ptr<QSignalSpy> finished;
    std::unique_ptr<QSignalSpy> logLines;
    std::unique_ptr<QSignalSpy> notices;
};

void TestDownloadRun::initTestCase()
{
    // The run needs no display: nothing of Qt Gui is loaded.
    QVERIFY(QCoreApplication::instance());
    // QTEST_GUILESS_MAIN makes a QCoreApplication; this check fails if a QGuiApplication is there
    // instead.
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));

    // The picture host is a .test name, reached through the test server as an
    // HTTP proxy; the site is on loopback, which bypasses the proxy.
    qputenv("http_proxy", server.baseUrl().toLatin1());
    // Unset so no exemption from the environment sends the picture host around the proxy.
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    writeSiteConfig(server.baseUrl());

    // Checked in this order: picture, spreadsheet, number; a picture request is answered by
    // pictureScript if set, else everyPicture, else its entry in pictures, else the right bytes
    // for its key.
    server.setHandler([this](const RecordedRequest &request) {
        if (request.target.startsWith(PICTURE_PREFIX)) {
            const QByteArray key = request.target.mid(PICTURE_PREFIX.size());
            if (pictureScript)
                return pictureScript(request);
            if (everyPicture)
                return *everyPicture;
            return pictures.value(key, ScriptedResponse::ok(pictureBytes(key)));
        }
        if (request.target == SHEET_URI.toUtf8())
            return sheetResponse;
        if (request.target.startsWith(NUMBER_QUERY)) {
            const QString no = QUrl::fromPercentEncoding(request.target.mid(NUMBER_QUERY.size()));
            // A number setNumber never set answers code=1003.
            return ScriptedResponse::ok(numbers.value(no, "code=1003"));
        }
        return ScriptedResponse::withStatus(404);
    });
}

void TestDownloadRun::init()
{
    // Scripted answers of the previous test are dropped before the new run is made.
    server.clear();
    numbers.clear();
    pictures.clear();
    everyPicture.reset();
    pictureScript = nullptr;
    sheetResponse = ScriptedResponse::ok(SHEET_BYTES);
    tempDir = std::make_unique<QTemporaryDir>();
    QVERIFY(tempDir->isValid());
    // The database lives in its own folder, so tree(tempDir) sees only what the run writes.
    dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dataDir->path()));
    api = std::make_unique<Api>(network);
    session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    api->setGate(session);
    sending = new SendPolicy(session, nullptr, api.get()); // the runs wait while the login has lapsed
    ossApi = std::make_unique<OSSApi>(network);
    run = std::make_unique<DownloadRun>(api.get(), ossApi.get(), database.get());
    run->setSendPolicy(sending);
    RunPolicy quick;
    // Three delays mean three retries: a picture that keeps failing is tried four times, as the
    // three-reason rows of pictureFailures_data expect.
    quick.retryDelaysMs = {10, 20, 40};
    run->setPolicy(quick);
    finished = std::make_unique<QSignalSpy>(run.get(), &DownloadRun::finished);
    logLines = std::make_unique<QSignalSpy>(run.get(), &DownloadRun::logLine);
    notices = std::make_unique<QSignalSpy>(run.get(), &DownloadRun::notice);
}

void TestDownloadRun::cleanup()
{
    // Spies go before the run they watch, and the run before the ossApi, api and database it uses.
    notices.reset();
    logLines.reset();
    finished.reset();
    run.reset();
    ossApi.reset();
    api.reset();
    database.reset();
    dataDir.reset();
    tempDir.reset();
}

void TestDownloadRun::setNumber(const QString &no, const QList<Row> &rows, bool withSheet)
{
    // For one row and a spreadsheet the body is
    // code=0000&uri=/excel/sheet.xls&category0=热菜&name0=红烧肉&md50= followed by the key.
    QByteArray body = "code=0000";
    if (withSheet)
        body += "&uri=" + SHEET_URI.toUtf8();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QByteArray n = QByteArray::number(i);
        body += "&category" + n + '=' + rows.at(i).category.toUtf8() + "&name" + n + '=' + rows.at(i).name.toUtf8()
            + "&md5" + n + '=' + rows.at(i).md5.toUtf8();
    }
    numbers.insert(no, body);
}

bool TestDownloadRun::runNumber(const QString &no)
{
    // start returns an error text, empty when the run has begun; the wait is for one finished
    // signal more than before.
    const int ends = int(finished->size());
    if (!run->start(no, tempDir->path()).isEmpty())
        return false;
    return waitForEnd(ends + 1);
}

bool TestDownloadRun::waitForEnd(int ends)
{
    // Fails when finished came more than once, as well as when it never came or the run still
    // runs.
    return QTest::qWaitFor([this, ends] { return finished->size() >= ends; }, SETTLE_MS)
        && finished->size() == ends && !run->isRunning();
}

QStringList TestDownloadRun::pictureRequests() const
{
    // Keys in the order the server received them, repeats included.
    QStringList keys;
    for (const RecordedRequest &request : server.requests()) {
        if (request.target.startsWith(PICTURE_PREFIX))
            keys.append(QString::fromLatin1(request.target.mid(PICTURE_PREFIX.size())));
    }
    return keys;
}

int TestDownloadRun::requestsFor(const QByteArray &target) const
{
    return int(std::count_if(server.requests().cbegin(), server.requests().cend(),
                             [&target](const RecordedRequest &r) { return r.target.startsWith(target); }));
}

QByteArray TestDownloadRun::siteHost() const
{
    // The site is reached on loopback at the server's port, and its in-flight count is kept under
    // this name.
    return "127.0.0.1:" + QByteArray::number(server.port());
}

QStringList TestDownloadRun::statuses() const
{
    QStringList list;
    for (const DownloadRow *row : rowsOf(*run))
        list.append(statusText(row->status));
    return list;
}

void TestDownloadRun::verifyCountersAddUp() const
{
    // total and finished count only rows that go through the fetch pipeline, 2 of 7 in
    // countersAddUp, so the sum against rowCount is the check that covers every row.
    const DownloadRun::Counters counts = run->counters();
    QCOMPARE(counts.succeeded + counts.failed + counts.skipped + counts.stopped, run->rowCount());
    QCOMPARE(counts.finished, counts.total);
    QCOMPARE(int(statuses().count(SUCCESS)), counts.succeeded);
    QCOMPARE(int(statuses().count(FAILURE)), counts.failed);
    QCOMPARE(int(statuses().count(STOPPED)), counts.stopped);
}

void TestDownloadRun::pictureFailures_data()
{
    QTest::addColumn<ScriptedResponse>("failure");
    QTest::addColumn<bool>("recovers");            // answers 200 once the first retry is announced
    QTest::addColumn<QStringList>("retryReasons"); // one per retry line
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("reason");

    const QStringList none;
    // Transient failures: a 503, a 429 or a dropped connection gets one retry, and recovers makes
    // the next answer good.
    QTest::newRow("503 then 200") << ScriptedResponse::withStatus(503) << true << QStringList{u"HTTP 503"_s}
                                  << SUCCESS << QString();
    QTest::newRow("429 then 200") << ScriptedResponse::withStatus(429) << true << QStringList{u"HTTP 429"_s}
                                  << SUCCESS << QString();
    QTest::newRow("dropped then 200") << ScriptedResponse::dropped() << true << QStringList{u"连接被关闭"_s}
                                      << SUCCESS << QString();
    // 403 and 404 are final at once: no retry line, one request.
    QTest::newRow("403") << ScriptedResponse::withStatus(403, "denied") << false << none << FAILURE << u"HTTP 403"_s;
    QTest::newRow("404") << ScriptedResponse::withStatus(404, "no such key") << false << none << FAILURE
                         << u"HTTP 404"_s;
    // Failing on every try: three retries, and the reason of the last failure is kept.
    QTest::newRow("503 every time") << ScriptedResponse::withStatus(503) << false
                                    << QStringList(3, u"HTTP 503"_s) << FAILURE << u"HTTP 503"_s;
    // A host that never answers and one that stops half-way through the body both end in the
    // transfer timeout, 超时.
    QTest::newRow("hanging") << ScriptedResponse::hanging() << false << QStringList(3, u"超时"_s) << FAILURE
                             << u"超时"_s;
    QTest::newRow("stalled mid-body") << ScriptedResponse::stalling(pictureBytes("x")) << false
                                      << QStringList(3, u"超时"_s) << FAILURE << u"超时"_s;
}

void TestDownloadRun::pictureFailures()
{
    QFETCH(ScriptedResponse, failure);
    QFETCH(bool, recovers);
    QFETCH(QStringList, retryReasons);
    QFETCH(QString, status);
    QFETCH(QString, reason);

    const QString key = keyOf(1);
    pictures.insert(key.toUtf8(), failure);
    if (recovers) {
        // The first retry line comes before the retry is sent, 10 ms later, so switching the
        // answer here lets that retry succeed.
        connect(run.get(), &DownloadRun::logLine, this,
                [this, key] { pictures.insert(key.toUtf8(), ScriptedResponse::ok(pictureBytes(key.toUtf8()))); });
    }
    // With 300 ms per timeout and pauses of 10, 20 and 40 ms, a row that times out four times ends
    // in about 1.3 s.
    ossApi->setTransferTimeout(SHORT_TIMEOUT_MS);
    setNumber(u"N"_s, {{u"热菜"_s, u"红烧肉"_s, key}});
    QVERIFY(runNumber(u"N"_s));

    QStringList expectedLines;
    for (int i = 0; i < retryReasons.size(); ++i)
        expectedLines.append(u"第%1次重试：热菜/红烧肉（%2）"_s.arg(i + 1).arg(retryReasons.at(i)));
    QStringList lines;
    for (const QList<QVariant> &arguments : *logLines)
        lines.append(arguments.at(0).toString());
    QCOMPARE(lines, expectedLines);

    // Every try is one request, except that the network layer itself sends
    // a request again when its connection drops.
    const int tries = int(retryReasons.size()) + 1;
    // With 503 every time, for example, three retries make four requests.
    const int sent = int(pictureRequests().size());
    if (failure.drop)
        QVERIFY2(sent >= tries, qPrintable(QString::number(sent)));
    else
        QCOMPARE(sent, tries);

    QCOMPARE(run->rowCount(), 1);
    QCOMPARE(statusText(run->row(0).status), status);
    QCOMPARE(run->row(0).reason, reason);
    verifyCountersAddUp();
    const bool succeeded = status == SUCCESS;
    QCOMPARE(withoutSeconds(run->summary()),
             u"下载完毕：成功 %1，失败 %2，无需下载 0，用时 X 秒"_s.arg(succeeded ? 1 : 0).arg(succeeded ? 0 : 1));
    // The category folder is made before the fetch and stays when it fails, but no picture file is
    // left.
    QCOMPARE(tree(tempDir->path()), succeeded ? (QStringList{u"热菜"_s, u"热菜/红烧肉.jpg"_s}) : QStringList{u"热菜"_s});
    if (succeeded)
        QCOMPARE(readFile(run->row(0).path), pictureBytes(key.toUtf8()));
    // A failed row leaves the run with something to retry; a succeeded one does not.
    QCOMPARE(run->hasRetryable(), !succeeded);
    QVERIFY(notices->isEmpty());

    // The outcome is final: nothing more is sent.
    QTest::qWait(100);
    QCOMPARE(int(pictureRequests().size()), sent);
    QCOMPARE(finished->size(), 1);
}

void TestDownloadRun::pictureHostNeverAnswering_isGivenUpOnce()
{
    QList<Row> rows;
    // 30 rows, well over the twelve failures after which the host is given up.
    for (int i = 0; i < 30; ++i)
        rows.append({u"c"_s, u"n%1"_s.arg(i), keyOf(i)});
    setNumber(u"DOWN"_s, rows);
    everyPicture = ScriptedResponse::hanging();
    ossApi->setTransferTimeout(SHORT_TIMEOUT_MS);

    // Timed from start to finished.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(runNumber(u"DOWN"_s));
    const qint64 tookMs = clock.elapsed();

    // Twelve transfers time out in two rounds of six; then the host is given up.
    QVERIFY2(tookMs < 10 * SHORT_TIMEOUT_MS, qPrintable(QString::number(tookMs)));
    // Every row fails with the host's reason, those never sent as well.
    QCOMPARE(run->rowCount(), 30);
    for (const DownloadRow *row : rowsOf(*run)) {
        QCOMPARE(statusText(row->status), FAILURE);
        QCOMPARE(row->reason, u"图片服务器无响应"_s);
    }
    QCOMPARE(notices->size(), 1);
    QCOMPARE(notices->at(0).at(0).toString(), u"图片服务器无响应（连续失败 12 次），本次不再向其发送"_s);
    // Eleven retry lines for twelve timeouts: the twelfth gives the host up instead of pausing for
    // another try.
    QCOMPARE(logLines->size(), 11);
    verifyCountersAddUp();
    QCOMPARE(withoutSeconds(run->summary()), u"下载完毕：成功 0，失败 30，无需下载 0，用时 X 秒"_s);
    // mostInFlight is the highest number of connections to the host the server saw open at once.
    QVERIFY(server.mostInFlight(PICTURE_HOST) <= 6);
    QVERIFY(partFiles(tempDir->path()).isEmpty());

    // What was on the wire is called off, and nothing more goes to the host:
    // not even once the pauses before a try again would have run out. A
    // request handed over just before the host was given up may still reach
    // the server, so what it sees is bounded, not fixed: those that timed out
    // and at most a host's share of transfers in flight beside them.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(PICTURE_HOST), 0, SETTLE_MS);
    // Requests are waited for until none has come for as long as a pause and
    // a try again would take.
    QSignalSpy late(&server, &TestHttpServer::requestReceived);
    // Each request that arrives restarts the wait; the loop ends once a whole pause plus a timeout
    // passes with none.
    while (late.wait(run->runPolicy().retryDelay(1) + SHORT_TIMEOUT_MS)) {
    }
    // Twelve here, since quick sets only the delays and the notice above names twelve failures.
    const int timedOut = run->runPolicy().serviceDownFailures;
    const int sent = int(pictureRequests().size());
    // So sent lies between 12 and 12 plus MAX_TRANSFERS_PER_HOST.
    QVERIFY2(sent >= timedOut && sent <= timedOut + MAX_TRANSFERS_PER_HOST, qPrintable(QString::number(sent)));
    QCOMPARE(notices->size(), 1);
    QCOMPARE(finished->size(), 1);
}

void TestDownloadRun::atMostSixDownloadsInFlight()
{
    QList<Row> rows;
    for (int i = 0; i < 20; ++i) {
        rows.append({u"c"_s, u"n%1"_s.arg(i), keyOf(i)});
        ScriptedResponse slow = ScriptedResponse::ok(pictureBytes(keyOf(i).toUtf8()));
        // 50 ms per answer keeps many requests open at once, so the limit is reached and shown.
        slow.delayMs = 50;
        pictures.insert(keyOf(i).toUtf8(), slow);
    }
    setNumber(u"MANY"_s, rows);
    QVERIFY(runNumber(u"MANY"_s));

    // Exactly six: the limit is reached and never passed.
    QCOMPARE(server.mostInFlight(PICTURE_HOST), 6);
    QCOMPARE(pictureRequests().size(), 20);
    QCOMPARE(statuses(), QStringList(20, SUCCESS));
    for (const DownloadRow *row : rowsOf(*run))
        QCOMPARE(readFile(row->path), pictureBytes(row->md5.toUtf8()));
    verifyCountersAddUp();
}

void TestDownloadRun::countersAddUp()
{
    pictures.insert(keyOf(2).toUtf8(), ScriptedResponse::withStatus(404));
    // keyOf(1) is fetched; keyOf(2) answers 404; MIAN gives 免图 and NO_IMAGE 暂不配图; the three-letter
    // key abc stays 准备下载; a name of .. is refused; and a category of .. with MIAN is still 免图, not
    // refused.
    setNumber(u"MIX"_s, {{u"热菜"_s, u"红烧肉"_s, keyOf(1)},
                         {u"热菜"_s, u"糖醋鱼"_s, keyOf(2)},
                         {u"主食"_s, u"米饭"_s, u"MIAN"_s},
                         {u"点心"_s, u"包子"_s, u"NO_IMAGE"_s},
                         {u"点心"_s, u"短键"_s, u"abc"_s},
                         {u"凉菜"_s, u".."_s, keyOf(3)},
                         {u".."_s, u"免图"_s, u"MIAN"_s}},
              true);
    QVERIFY(runNumber(u"MIX"_s));

    QCOMPARE(statuses(), (QStringList{SUCCESS, FAILURE, u"免图"_s, u"暂不配图"_s, u"准备下载"_s, FAILURE, u"免图"_s}));
    QCOMPARE(run->row(1).reason, u"HTTP 404"_s);
    QCOMPARE(run->row(5).reason, u"名称不安全"_s);
    const DownloadRun::Counters counts = run->counters();
    // total is the two rows fetched; the refused .. row counts as failed outside total, and the
    // four not downloaded are skipped: 1 + 2 + 4 + 0 = 7 rows.
    QCOMPARE(counts.total, 2);
    QCOMPARE(counts.succeeded, 1);
    QCOMPARE(counts.failed, 2);
    QCOMPARE(counts.skipped, 4);
    QCOMPARE(counts.stopped, 0);
    QCOMPARE(counts.succeeded + counts.failed + counts.skipped + counts.stopped, run->rowCount());
    QCOMPARE(withoutSeconds(run->summary()), u"下载完毕：成功 1，失败 2，无需下载 4，用时 X 秒"_s);
    // keyOf(3) is never asked for, since its name was refused first.
    QCOMPARE(pictureRequests(), (QStringList{keyOf(1), keyOf(2)}));
    // The spreadsheet is saved in the folder under the number's name, MIX.xls.
    QCOMPARE(readFile(tempDir->filePath(u"MIX.xls"_s)), SHEET_BYTES);

    // The result list holds one line per row under its header.
    const QList<QStringList> results = run->resultRows();
    // A header and one line per row: 1 + 7 = 8, so row i is at i + 1.
    QCOMPARE(results.size(), 8);
    QCOMPARE(results.at(0), (QStringList{u"分类"_s, u"菜名"_s, u"存储路径"_s, u"MD5"_s, u"状态"_s, u"原因"_s}));
    QCOMPARE(results.at(2), (QStringList{u"热菜"_s, u"糖醋鱼"_s, run->row(1).path, keyOf(2), FAILURE,
                                         u"HTTP 404"_s}));
    // The refused row has no path.
    QCOMPARE(results.at(6), (QStringList{u"凉菜"_s, u".."_s, QString(), keyOf(3), FAILURE, u"名称不安全"_s}));
}

void TestDownloadRun::spreadsheetFailure_isReportedAndRetried_data()
{
    QTest::addColumn<ScriptedResponse>("failure");
    QTest::addColumn<bool>("unwritable"); // a folder stands where the spreadsheet goes
    QTest::addColumn<QString>("reason");

    QTest::newRow("404") << ScriptedResponse::withStatus(404) << false << u"HTTP 404"_s;
    QTest::newRow("500") << ScriptedResponse::withStatus(500) << false << u"HTTP 500"_s;
    QTest::newRow("unwritable") << ScriptedResponse::ok(SHEET_BYTES) << true << u"写入失败"_s;
}

void TestDownloadRun::spreadsheetFailure_isReportedAndRetried()
{
    QFETCH(ScriptedResponse, failure);
    QFETCH(bool, unwritable);
    QFETCH(QString, reason);

    sheetResponse = failure;
    const QString sheet = tempDir->filePath(u"S1.xls"_s);
    // A folder at the spreadsheet's path makes writing fail while its download succeeds.
    if (unwritable)
        QVERIFY(QDir().mkpath(sheet));
    setNumber(u"S1"_s, {{u"c"_s, u"n"_s, keyOf(1)}}, true);
    QVERIFY(runNumber(u"S1"_s));

    // The problem is reported once as a notice, kept by spreadsheetProblem, and added to the
    // summary after a full-width semicolon, though the picture itself succeeded.
    const QString problem = u"表格下载失败（"_s + reason + u"）"_s;
    QCOMPARE(notices->size(), 1);
    QCOMPARE(notices->at(0).at(0).toString(), problem);
    QCOMPARE(run->spreadsheetProblem(), problem);
    QCOMPARE(withoutSeconds(run->summary()), u"下载完毕：成功 1，失败 0，无需下载 0，用时 X 秒；"_s + problem);
    // The spreadsheet alone makes the run retryable.
    QVERIFY(run->hasRetryable());
    QCOMPARE(requestsFor(SHEET_URI.toUtf8()), 1);

    // The retry fetches the spreadsheet alone, without asking for the number.
    sheetResponse = ScriptedResponse::ok(SHEET_BYTES);
    if (unwritable)
        QVERIFY(QDir(sheet).removeRecursively());
    // Cleared so the counts below hold only what the retry sent.
    server.clear();
    run->retryFailed();
    QVERIFY(run->isRunning());
    QVERIFY(waitForEnd(2));

    // One request in all: the spreadsheet, with no number query and no picture.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(requestsFor(SHEET_URI.toUtf8()), 1);
    QCOMPARE(readFile(sheet), SHEET_BYTES);
    QCOMPARE(run->spreadsheetProblem(), QString());
    QCOMPARE(withoutSeconds(run->summary()), u"下载完毕：成功 1，失败 0，无需下载 0，用时 X 秒"_s);
    QVERIFY(!run->hasRetryable());
    // The retry's success adds no notice.
    QCOMPARE(notices->size(), 1);
}

void TestDownloadRun::stop_callsOffEverythingInFlight()
{
    // The first row's 503 schedules a retry far enough away to come after the stop.
    RunPolicy slowRetry;
    // 400 ms: the retry of keyOf(0) is still pending when stop is called.
    slowRetry.retryDelaysMs = {400};
    run->setPolicy(slowRetry);
    QList<Row> rows;
    for (int i = 0; i < 10; ++i) {
        rows.append({u"c"_s, u"n%1"_s.arg(i), keyOf(i)});
        pictures.insert(keyOf(i).toUtf8(), ScriptedResponse::stalling(pictureBytes(keyOf(i).toUtf8())));
    }
    // Overrides the stalling answer for keyOf(0) with a 503, which gives the one retry line waited
    // for below.
    pictures.insert(keyOf(0).toUtf8(), ScriptedResponse::withStatus(503));
    // The spreadsheet would come after the stop.
    sheetResponse.delayMs = 500;
    setNumber(u"STOP"_s, rows, true);

    QVERIFY(run->start(u"STOP"_s, tempDir->path()).isEmpty());
    // The retry line means row 0 is in its 400 ms pause.
    QTRY_COMPARE_WITH_TIMEOUT(logLines->size(), 1, SETTLE_MS);
    // Six pictures under way, each with half its bytes in a part file.
    QTRY_COMPARE_WITH_TIMEOUT(partFiles(tempDir->path()).size(), 6, SETTLE_MS);
    // Six connections stay open at the host, and the spreadsheet request is out but not yet
    // answered.
    QCOMPARE(server.inFlight(PICTURE_HOST), 6);
    QCOMPARE(requestsFor(SHEET_URI.toUtf8()), 1);
    // Everything sent before the stop; nothing may be added after it.
    const int sent = server.requestCount();

    // stop ends the run at once: finished is already counted on the next line, with no wait.
    run->stop();
    QCOMPARE(finished->size(), 1);
    QVERIFY(!run->isRunning());
    QVERIFY(run->wasStopped());
    // The six stalled rows, the one pausing and the three never sent all end as stopped: 6 + 1 + 3
    // = 10.
    QCOMPARE(statuses(), QStringList(10, STOPPED));
    verifyCountersAddUp();
    // The part files are gone at the stop, leaving only the category folder.
    QVERIFY(partFiles(tempDir->path()).isEmpty());
    QCOMPARE(tree(tempDir->path()), QStringList{u"c"_s});
    // The spreadsheet counts as stopped too, in the summary and not as a notice.
    QCOMPARE(withoutSeconds(run->summary()),
             u"下载已停止：成功 0，失败 0，无需下载 0，已停止 10，用时 X 秒；表格下载失败（已停止）"_s);

    // The connections are closed, and nothing more is sent or written:
    // neither the pictures that were waiting, nor the retry, nor the spreadsheet.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(PICTURE_HOST), 0, SETTLE_MS);
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(siteHost()), 0, SETTLE_MS);
    // 600 ms outlasts both the 400 ms retry pause and the 500 ms spreadsheet delay.
    QTest::qWait(600);
    QCOMPARE(server.requestCount(), sent);
    QCOMPARE(tree(tempDir->path()), QStringList{u"c"_s});
    QCOMPARE(logLines->size(), 1);
    QCOMPARE(finished->size(), 1);
    QVERIFY(notices->isEmpty());

    // What was stopped can be fetched again, and the whole run then adds up.
    pictures.clear();
    // With pictures cleared every key now gets its right bytes, and the spreadsheet comes at once.
    sheetResponse.delayMs = 0;
    QVERIFY(run->hasRetryable());
    run->retryFailed();
    QVERIFY(waitForEnd(2));
    QCOMPARE(statuses(), QStringList(10, SUCCESS));
    verifyCountersAddUp();
    QCOMPARE(withoutSeconds(run->summary()), u"下载完毕：成功 10，失败 0，无需下载 0，用时 X 秒"_s);
    QCOMPARE(readFile(tempDir->filePath(u"STOP.xls"_s)), SHEET_BYTES);
    // The retry does not ask for the number again: one query across both runs.
    QCOMPARE(requestsFor(NUMBER_QUERY), 1);
}

void TestDownloadRun::retryFailed_sendsOnlyTheFailedRows()
{
    pictures.insert(keyOf(2).toUtf8(), ScriptedResponse::withStatus(404));
    setNumber(u"R"_s, {{u"c"_s, u"好"_s, keyOf(1)}, {u"c"_s, u"坏"_s, keyOf(2)}, {u"c"_s, u"免"_s, u"MIAN"_s}});
    QVERIFY(runNumber(u"R"_s));
    QCOMPARE(statuses(), (QStringList{SUCCESS, FAILURE, u"免图"_s}));
    QCOMPARE(withoutSeconds(run->summary()), u"下载完毕：成功 1，失败 1，无需下载 1，用时 X 秒"_s);
    QVERIFY(run->hasRetryable());
    const qint64 firstMs = run->elapsedMs();

    pictures.clear();
    server.clear();
    run->retryFailed();
    QVERIFY(run->isRunning());
    // While the retry runs, nothing counts as retryable, and the failed count is already back to
    // 0.
    QVERIFY(!run->hasRetryable());
    QCOMPARE(run->counters().failed, 0);
    QVERIFY(waitForEnd(2));

    // Only the failed row is sent again; the succeeded and 免图 rows are not.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(pictureRequests(), QStringList{keyOf(2)});
    QCOMPARE(statuses(), (QStringList{SUCCESS, SUCCESS, u"免图"_s}));
    // The reason of the failure is cleared with the success.
    QCOMPARE(run->row(1).reason, QString());
    QCOMPARE(readFile(run->row(1).path), pictureBytes(keyOf(2).toUtf8()));
    verifyCountersAddUp();
    QCOMPARE(run->counters().succeeded, 2);
    QCOMPARE(withoutSeconds(run->summary()), u"下载完毕：成功 2，失败 0，无需下载 1，用时 X 秒"_s);
    // Elapsed time is not reset below the first run's.
    QVERIFY(run->elapsedMs() >= firstMs);
    QVERIFY(!run->hasRetryable());

    // Nothing left to retry: nothing is sent.
    run->retryFailed();
    // retryFailed with nothing to retry starts nothing and adds no finished signal.
    QVERIFY(!run->isRunning());
    QTest::qWait(50);
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(finished->size(), 2);
}

QString TestDownloadRun::picturePath(const QString &category, const QString &name) const
{
    // The path a row's picture is saved at: folder, category, name and .jpg.
    return tempDir->filePath(category + QLatin1Char('/') + name + u".jpg"_s);
}

void TestDownloadRun::mismatchingBody_failsAndLeavesNoFile_data()
{
    QTest::addColumn<bool>("earlierFile");
    QTest::newRow("nothing there before") << false;
    QTest::newRow("an earlier file there") << true;
}

void TestDownloadRun::mismatchingBody_failsAndLeavesNoFile()
{
    QFETCH(bool, earlierFile);
    const QString key = keyOf(1);
    const QByteArray earlier = "an earlier picture";
    // The earlier file holds the bytes of neither picture, so it cannot be taken as local.
    if (earlierFile) {
        QVERIFY(QDir().mkpath(tempDir->filePath(u"热菜"_s)));
        QVERIFY(!writeFile(picturePath(u"热菜"_s, u"红烧肉"_s), earlier).isEmpty());
    }
    // Another picture's bytes, and the right picture cut short by a byte.
    pictures.insert(key.toUtf8(), ScriptedResponse::ok(pictureBytes(keyOf(2).toUtf8())));
    // keyOf(3)'s own bytes but one short: 4005 of 4006.
    pictures.insert(keyOf(3).toUtf8(), ScriptedResponse::ok(pictureBytes(keyOf(3).toUtf8()).chopped(1)));
    setNumber(u"BAD"_s, {{u"热菜"_s, u"红烧肉"_s, key}, {u"热菜"_s, u"糖醋鱼"_s, keyOf(3)}});
    QVERIFY(runNumber(u"BAD"_s));

    QCOMPARE(statuses(), (QStringList{FAILURE, FAILURE}));
    QCOMPARE(run->row(0).reason, u"内容与MD5不符"_s);
    QCOMPARE(run->row(1).reason, u"内容与MD5不符"_s);
    // Final at once: not tried again. The earlier file is hashed before its
    // row is sent, so the requests may come in either order.
    QStringList requested = pictureRequests();
    requested.sort();
    QStringList keys{key, keyOf(3)};
    keys.sort();
    QCOMPARE(requested, keys);
    // No retry line: a mismatch is not tried again.
    QVERIFY(logLines->isEmpty());
    // Neither bad body reaches the folder, and an earlier file is left as it was.
    QCOMPARE(tree(tempDir->path()),
             earlierFile ? (QStringList{u"热菜"_s, u"热菜/红烧肉.jpg"_s}) : QStringList{u"热菜"_s});
    if (earlierFile)
        QCOMPARE(readFile(picturePath(u"热菜"_s, u"红烧肉"_s)), earlier);
    verifyCountersAddUp();
    QCOMPARE(withoutSeconds(run->summary()), u"下载完毕：成功 0，失败 2，无需下载 0，用时 X 秒"_s);
    // Both rows failed, so both can be retried.
    QVERIFY(run->hasRetryable());
}

void TestDownloadRun::localFile_isKeptOnlyWhenItHoldsThePicture_data()
{
    QTest::addColumn<bool>("fetchedBefore"); // an earlier run fetched the picture
    QTest::addColumn<QString>("change");     // what happened to the file since
    QTest::addColumn<int>("fetches");
    QTest::addColumn<QString>("status");

    // Only a file that still holds the picture is kept; any change costs one fetch and the row
    // succeeds.
    QTest::newRow("fetched, unchanged") << true << u"none"_s << 0 << LOCAL;
    QTest::newRow("fetched, truncated") << true << u"truncate"_s << 1 << SUCCESS;
    QTest::newRow("fetched, edited in place") << true << u"edit"_s << 1 << SUCCESS;
    QTest::newRow("fetched, replaced by another picture") << true << u"replace"_s << 1 << SUCCESS;
    QTest::newRow("fetched, removed") << true << u"remove"_s << 1 << SUCCESS;
    // A file put there by hand is kept if it holds the picture, even with no cache entry.
    QTest::newRow("put there by hand, no cache entry") << false << u"none"_s << 0 << LOCAL;
    QTest::newRow("another picture there, no cache entry") << false << u"replace"_s << 1 << SUCCESS;
}

void TestDownloadRun::localFile_isKeptOnlyWhenItHoldsThePicture()
{
    QFETCH(bool, fetchedBefore);
    QFETCH(QString, change);
    QFETCH(int, fetches);
    QFETCH(QString, status);

    const QString key = keyOf(1);
    const QByteArray picture = pictureBytes(key.toUtf8());
    const QString path = picturePath(u"热菜"_s, u"红烧肉"_s);
    setNumber(u"L"_s, {{u"热菜"_s, u"红烧肉"_s, key}});
    if (fetchedBefore) {
        QVERIFY(runNumber(u"L"_s));
        QCOMPARE(statuses(), QStringList{SUCCESS});
    } else {
        QVERIFY(QDir().mkpath(tempDir->filePath(u"热菜"_s)));
        QVERIFY(!writeFile(path, picture).isEmpty());
    }
    if (change == QLatin1String("truncate")) {
        // 100 bytes short: 3906 of 4006.
        QVERIFY(!writeFile(path, picture.chopped(100)).isEmpty());
    } else if (change == QLatin1String("edit")) {
        QByteArray edited = picture;
        // Flipping one bit of byte 10 keeps the length and changes the content.
        edited[10] = char(edited.at(10) ^ 0x20);
        QVERIFY(!writeFile(path, edited).isEmpty());
    } else if (change == QLatin1String("replace")) {
        QVERIFY(QFile::remove(path));
        // keyOf(2)'s bytes have the same length as keyOf(1)'s, 4006, so only the content differs.
        QVERIFY(!writeFile(path, pictureBytes(keyOf(2).toUtf8())).isEmpty());
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(path));
    }

    server.clear();
    const int ends = int(finished->size());
    QVERIFY(run->start(u"L"_s, tempDir->path()).isEmpty());
    QVERIFY(waitForEnd(ends + 1));
    QCOMPARE(int(pictureRequests().size()), fetches);
    QCOMPARE(statuses(), QStringList{status});
    // Whatever happened, the file holds the picture afterwards, and no part file is left.
    QCOMPARE(readFile(path), picture);
    QVERIFY(partFiles(tempDir->path()).isEmpty());
    verifyCountersAddUp();
    // A kept file adds 本地已有 to the summary.
    QCOMPARE(withoutSeconds(run->summary()),
             status == LOCAL ? u"下载完毕：成功 0，失败 0，无需下载 0，本地已有 1，用时 X 秒"_s
                             : u"下载完毕：成功 1，失败 0，无需下载 0，用时 X 秒"_s);
}

void TestDownloadRun::secondRunFetchesNothing_thirdReadsNothing()
{
    setNumber(u"AGAIN"_s, {{u"热菜"_s, u"红烧肉"_s, keyOf(1)},
                           {u"热菜"_s, u"糖醋鱼"_s, keyOf(2)},
                           {u"凉菜"_s, u"拍黄瓜"_s, keyOf(3)}});
    // pictureBytesRead counts bytes read from picture files; the first run leaves it unchanged.
    qint64 read = pictureBytesRead();
    QVERIFY(runNumber(u"AGAIN"_s));
    QCOMPARE(statuses(), QStringList(3, SUCCESS));
    // Checked as written: nothing read back.
    QCOMPARE(pictureBytesRead(), read);

    // As if fetched an hour ago: an entry made by the next run is trusted.
    for (const DownloadRow *row : rowsOf(*run))
        QVERIFY(setModified(row->path, LONG_AGO));

    // Cleared so pictureRequests shows only the second run's.
    server.clear();
    read = pictureBytesRead();
    QVERIFY(runNumber(u"AGAIN"_s));
    QCOMPARE(pictureRequests(), QStringList());
    QCOMPARE(statuses(), QStringList(3, LOCAL));
    // The second run reads the files to check them and fetches nothing.
    QVERIFY(pictureBytesRead() > read);
    verifyCountersAddUp();
    QCOMPARE(withoutSeconds(run->summary()), u"下载完毕：成功 0，失败 0，无需下载 0，本地已有 3，用时 X 秒"_s);

    // The third run knows every file from the cache: none is read or checked.
    QStringList shown;
    // The connection ends with scope, before the list it writes to.
    QObject scope;
    // Every row change the third run shows is recorded, so any status before 本地已有 would appear in
    // shown.
    connect(run.get(), &DownloadRun::rowChanged, &scope,
            [this, &shown](int row) { shown.append(statusText(run->row(row).status)); }); // clazy:exclude=lambda-in-connect
    read = pictureBytesRead();
    QVERIFY(runNumber(u"AGAIN"_s));
    QCOMPARE(pictureRequests(), QStringList());
    QCOMPARE(statuses(), QStringList(3, LOCAL));
    // Nothing read: the cache alone decides.
    QCOMPARE(pictureBytesRead(), read);
    QCOMPARE(shown, QStringList(3, LOCAL));
    for (const DownloadRow *row : rowsOf(*run))
        QCOMPARE(readFile(row->path), pictureBytes(row->md5.toUtf8()));
}

void TestDownloadRun::rowsSharingOnePath_keepEveryPicture_data()
{
    QTest::addColumn<QList<int>>("pictureOfRow"); // every row is 热菜/红烧肉 unless named in names
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("files");       // the file of each row, under 热菜/
    QTest::addColumn<QStringList>("expected");    // statuses

    // The same picture at the same path is fetched once; the second row finds it there.
    QTest::newRow("same picture twice") << QList<int>{1, 1} << QStringList() << QStringList{u"红烧肉"_s, u"红烧肉"_s}
                                        << QStringList{SUCCESS, LOCAL};
    // A second picture for a taken path gets the name with (2).
    QTest::newRow("two pictures") << QList<int>{1, 2} << QStringList()
                                  << QStringList{u"红烧肉"_s, u"红烧肉 (2)"_s} << QStringList{SUCCESS, SUCCESS};
    QTest::newRow("three pictures, the first again")
        << QList<int>{1, 2, 3, 1} << QStringList()
        << QStringList{u"红烧肉"_s, u"红烧肉 (2)"_s, u"红烧肉 (3)"_s, u"红烧肉"_s}
        << QStringList{SUCCESS, SUCCESS, SUCCESS, LOCAL};
    QTest::newRow("the second picture again") << QList<int>{1, 2, 2} << QStringList()
                                              << QStringList{u"红烧肉"_s, u"红烧肉 (2)"_s, u"红烧肉 (2)"_s}
                                              << QStringList{SUCCESS, SUCCESS, LOCAL};
    // Names differing only in case count as the same file: pork becomes pork (2).
    QTest::newRow("names differing in case") << QList<int>{1, 2} << QStringList{u"Pork"_s, u"pork"_s}
                                             << QStringList{u"Pork"_s, u"pork (2)"_s} << QStringList{SUCCESS, SUCCESS};
    // The third row's own name, 红烧肉 (2), is already taken by the second row, so it is numbered in
    // turn.
    QTest::newRow("a name taken by a numbered one")
        << QList<int>{1, 2, 3} << QStringList{u"红烧肉"_s, u"红烧肉"_s, u"红烧肉 (2)"_s}
        << QStringList{u"红烧肉"_s, u"红烧肉 (2)"_s, u"红烧肉 (2) (2)"_s} << QStringList{SUCCESS, SUCCESS, SUCCESS};
}

void TestDownloadRun::rowsSharingOnePath_keepEveryPicture()
{
    QFETCH(QList<int>, pictureOfRow);
    QFETCH(QStringList, names);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);

    QList<Row> rows;
    QStringList keys;
    for (qsizetype i = 0; i < pictureOfRow.size(); ++i) {
        rows.append({u"热菜"_s, names.isEmpty() ? u"红烧肉"_s : names.at(i), keyOf(pictureOfRow.at(i))});
        // keys holds each picture once: the requests expected.
        if (!keys.contains(rows.last().md5))
            keys.append(rows.last().md5);
    }
    setNumber(u"SAME"_s, rows);
    QVERIFY(runNumber(u"SAME"_s));

    QCOMPARE(statuses(), expected);
    QStringList requested = pictureRequests();
    requested.sort();
    keys.sort();
    // Each distinct picture is fetched once, in any order.
    QCOMPARE(requested, keys);
    QStringList onDisk{u"热菜"_s};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString path = picturePath(u"热菜"_s, files.at(i));
        // Path, bytes, report subject and result row all name the numbered file.
        QCOMPARE(QDir::fromNativeSeparators(run->row(int(i)).path), path);
        QCOMPARE(readFile(path), pictureBytes(rows.at(i).md5.toUtf8()));
        QCOMPARE(run->report(int(i)).subject, u"热菜/"_s + files.at(i));
        QCOMPARE(QDir::fromNativeSeparators(run->resultRows().at(i + 1).at(2)), path);
        if (!onDisk.contains(u"热菜/"_s + files.at(i) + u".jpg"_s))
            onDisk.append(u"热菜/"_s + files.at(i) + u".jpg"_s);
    }
    onDisk.sort();
    QCOMPARE(tree(tempDir->path()), onDisk);
    verifyCountersAddUp();

    // Running it again gives every picture the same path, and fetches nothing.
    server.clear();
    QVERIFY(runNumber(u"SAME"_s));
    QCOMPARE(pictureRequests(), QStringList());
    // Every row of the second run is 本地已有, at the path the first run gave it.
    QCOMPARE(statuses(), QStringList(rows.size(), LOCAL));
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(QDir::fromNativeSeparators(run->row(int(i)).path), picturePath(u"热菜"_s, files.at(i)));
    QCOMPARE(tree(tempDir->path()), onDisk);
}

// Each row names a category and picture as the site gives them; the saved path replaces what some
// file systems refuse, and the table pairs each row with the path expected under the folder, or
// none when the row fails.
void TestDownloadRun::namesOtherFileSystemsRefuse_areSavedInsideTheFolder()
{
    // The chosen folder sits two levels down, so that whatever might escape
    // it would still be seen.
    const QString folder = tempDir->filePath(u"one/folder"_s);
    QVERIFY(QDir().mkpath(folder));
    // The long name is cut to 83 characters, 249 bytes, plus .jpg for 253; the next one, 101
    // characters, becomes 82 characters and (2).jpg, 246 + 8 = 254 bytes; the long category is cut
    // to 85 characters, 255 bytes.
    const QString long300 = u"菜"_s.repeated(100); // 300 bytes of UTF-8
    // Each row, and where under the folder it is saved (none: it fails).
    const QList<std::pair<Row, QString>> cases{
        {{u"热菜"_s, u"a<b>c:d\"e|f?g*h"_s, keyOf(1)}, u"热菜/a＜b＞c：d＂e｜f？g＊h.jpg"_s},
        {{u"热/凉"_s, u"红烧肉"_s, keyOf(2)}, u"热／凉/红烧肉.jpg"_s},
        {{u"热菜"_s, u"../外面"_s, keyOf(3)}, u"热菜/..／外面.jpg"_s},
        {{u"热菜"_s, u"tab\tbell\u0007end\u001f"_s, keyOf(4)}, u"热菜/tab␉bell␇end␟.jpg"_s},
        {{u"CON"_s, u"NUL"_s, keyOf(5)}, u"CON_/NUL_.jpg"_s},
        {{u"CON"_s, u"com¹.txt"_s, keyOf(6)}, u"CON_/com¹_.txt.jpg"_s},
        {{u"汤."_s, u"酸辣汤."_s, keyOf(7)}, u"汤．/酸辣汤..jpg"_s},
        {{u"汤"_s, u"酸辣汤"_s, keyOf(8)}, u"汤/酸辣汤.jpg"_s},
        {{u"热菜"_s, long300, keyOf(9)}, u"热菜/"_s + u"菜"_s.repeated(83) + u".jpg"_s},
        // The same name as the one before once shortened: numbered, and still short enough.
        {{u"热菜"_s, long300 + u"二"_s, keyOf(10)}, u"热菜/"_s + u"菜"_s.repeated(82) + u" (2).jpg"_s},
        {{long300, u"长"_s, keyOf(11)}, u"菜"_s.repeated(85) + u"/长.jpg"_s},
        {{u"热菜"_s, u"Abc"_s, keyOf(12)}, u"热菜/Abc.jpg"_s},
        {{u"热菜"_s, u"aBC"_s, keyOf(13)}, u"热菜/aBC (2).jpg"_s},
        // Different names at the site, equal but for case once saved.
        {{u"热菜"_s, u"x?"_s, keyOf(14)}, u"热菜/x？.jpg"_s},
        {{u"热菜"_s, u"X？"_s, keyOf(15)}, u"热菜/X？ (2).jpg"_s},
        {{u"热菜"_s, u".."_s, keyOf(16)}, QString()},
        {{u".."_s, u"x"_s, keyOf(17)}, QString()},
    };
    // Characters refused in names become full-width forms, so ../外面 keeps its dots with a
    // full-width slash; control characters become their Unicode pictures; CON, NUL and com¹ get an
    // underscore; a category's trailing dot becomes full-width while a name's stays before .jpg; a
    // name or category of .. fails.
    QList<Row> rows;
    QStringList expectedTree{u"one"_s, u"one/folder"_s};
    QStringList fetchedKeys;
    // expectedTree lists each category folder once and each saved file.
    for (const auto &[row, saved] : cases) {
        rows.append(row);
        if (saved.isEmpty())
            continue;
        fetchedKeys.append(row.md5);
        const QString category = u"one/folder/"_s + saved.section(QLatin1Char('/'), 0, 0);
        if (!expectedTree.contains(category))
            expectedTree.append(category);
        expectedTree.append(u"one/folder/"_s + saved);
    }
    expectedTree.sort();
    fetchedKeys.sort();
    setNumber(u"NAMES"_s, rows);

    for (int runs = 0; runs < 2; ++runs) {
        server.clear();
        // Started in the folder two levels down, not in tempDir.
        QCOMPARE(run->start(u"NAMES"_s, folder), QString());
        QVERIFY(waitForEnd(runs + 1));

        QCOMPARE(tree(tempDir->path()), expectedTree);
        QStringList requested = pictureRequests();
        requested.sort();
        // A second run gives every picture the same name, and finds it there.
        QCOMPARE(requested, runs == 0 ? fetchedKeys : QStringList());
        // Rows keep the category and name as given, whatever the saved path.
        for (int i = 0; i < int(cases.size()); ++i) {
            const auto &[given, saved] = cases.at(i);
            const DownloadRow &row = run->row(i);
            QCOMPARE(row.category, given.category);
            QCOMPARE(row.name, given.name);
            if (saved.isEmpty()) {
                QCOMPARE(statusText(row.status), FAILURE);
                QCOMPARE(row.reason, u"名称不安全"_s);
                QCOMPARE(row.path, QString());
                continue;
            }
            // Both runs check every file's bytes against its key.
            QCOMPARE(statusText(row.status), runs == 0 ? SUCCESS : LOCAL);
            QCOMPARE(QDir::fromNativeSeparators(row.path), folder + QLatin1Char('/') + saved);
            QCOMPARE(md5Hex(readFile(row.path)), given.md5);
        }
    }

    // The result line names where the picture is; the export, the name given
    // and where it is; the history, the name given and the file.
    QCOMPARE(run->report(1).subject, u"热／凉/红烧肉"_s);
    // For the 热菜/.. row the report subject is the name given.
    QCOMPARE(run->report(15).subject, u"热菜/.."_s);
    // After the second run row 1 shows 本地已有, the category as given, 热/凉, and the path as saved.
    QCOMPARE(run->resultRows().at(2), (QStringList{u"热/凉"_s, u"红烧肉"_s, run->row(1).path, keyOf(2), LOCAL, {}}));
    HistoryFilter tabbed;
    tabbed.text = u"tab\tbell"_s;
    const QList<HistoryEntry> history = History(*database).page(tabbed, 0, 10);
    // Two entries, one per run, with the control characters of the name kept.
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.at(0).subject, u"热菜/tab\tbell\u0007end\u001f"_s);
    QCOMPARE(history.at(0).path, run->row(3).path);
    verifyCountersAddUp();
}

void TestDownloadRun::stopWhileChecking_endsEveryRow()
{
    const QString key = keyOf(1);
    QVERIFY(QDir().mkpath(tempDir->filePath(u"热菜"_s)));
    QVERIFY(!writeFile(picturePath(u"热菜"_s, u"红烧肉"_s), pictureBytes(key.toUtf8())).isEmpty());
    // The second row is the first one's picture at its path: done at once.
    setNumber(u"CHECK"_s, {{u"热菜"_s, u"红烧肉"_s, key}, {u"热菜"_s, u"红烧肉"_s, key}});
    // Stopped the moment the file is being checked.
    connect(run.get(), &DownloadRun::rowChanged, this, [this](int row) {
        // Runs on every row change and stops the run the moment a row shows Checking.
        if (run->row(row).status == DownloadStatus::Checking)
            run->stop();
    });
    QVERIFY(run->start(u"CHECK"_s, tempDir->path()).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(finished->size(), 1, SETTLE_MS);
    QVERIFY(run->wasStopped());
    // Row 0 was stopped mid-check; row 1, the same picture at the same path, is 本地已有.
    QCOMPARE(statuses(), (QStringList{STOPPED, LOCAL}));
    verifyCountersAddUp();
    QCOMPARE(withoutSeconds(run->summary()),
             u"下载已停止：成功 0，失败 0，无需下载 0，本地已有 1，已停止 1，用时 X 秒"_s);
    // No late answer of the check changes anything.
    QTest::qWait(100);
    QCOMPARE(statuses(), (QStringList{STOPPED, LOCAL}));
    QCOMPARE(pictureRequests(), QStringList());

    // The retry checks the file again, and keeps it.
    QVERIFY(run->hasRetryable());
    // Without the disconnect the retry would stop itself when the row is checked again.
    run->disconnect(this);
    run->retryFailed();
    QVERIFY(waitForEnd(2));
    QCOMPARE(statuses(), (QStringList{LOCAL, LOCAL}));
    QCOMPARE(pictureRequests(), QStringList());
    QCOMPARE(readFile(picturePath(u"热菜"_s, u"红烧肉"_s)), pictureBytes(key.toUtf8()));
}

void TestDownloadRun::cutOffPicture_isContinuedByItsNextTry_data()
{
    QTest::addColumn<bool>("stopped"); // stopped and retried, instead of cut by the host
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file"); // the picture's under 热菜

    QTest::newRow("connection dropped half-way: the run's next try") << false << u"大图"_s << u"大图.jpg"_s;
    QTest::newRow("run stopped half-way: retry of the failed") << true << u"大图"_s << u"大图.jpg"_s;
    // The picture's name takes all the room a file name has: its part's is cut short.
    QTest::newRow("stopped, a name as long as can be") << true << u"图"_s.repeated(100)
                                                       << u"图"_s.repeated(83) + u".jpg"_s;
}

void TestDownloadRun::cutOffPicture_isContinuedByItsNextTry()
{
    QFETCH(bool, stopped);
    QFETCH(QString, name);
    QFETCH(QString, file);
    // 3 MiB, 3145728 bytes, filled so that bytes change along the file and a piece in the wrong
    // place does not match.
    QByteArray picture(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 131) ^ (i >> 9));
    // half is 1572864 bytes.
    const qsizetype half = picture.size() / 2;
    const QString key = md5Hex(picture);
    // The first answer stops half-way; later ones honour the range asked for.
    pictureScript = [&picture, stopped](const RecordedRequest &request) {
        const QByteArray range = request.header("Range");
        // The first request has no Range: the full answer, stalled for a stop or truncated for a
        // dropped connection.
        if (range.isEmpty()) {
            ScriptedResponse cut = ScriptedResponse::ok(picture);
            (stopped ? cut.stall : cut.truncate) = true;
            return cut;
        }
        // A range such as bytes=1048576- loses its six-character prefix and trailing dash, leaving
        // 1048576.
        const qint64 from = range.mid(6, range.size() - 7).toLongLong();
        // A 206 with Content-Range bytes N-3145727/3145728 and the picture from N on.
        ScriptedResponse rest{206, {{"Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                          + QByteArray::number(picture.size() - 1) + '/'
                                                          + QByteArray::number(picture.size())}},
                              picture.mid(from)};
        return rest;
    };
    setNumber(u"CUT"_s, {{u"热菜"_s, name, key}});

    QVERIFY(run->start(u"CUT"_s, tempDir->path()).isEmpty());
    qint64 kept = 0;
    if (stopped) {
        QTRY_VERIFY_WITH_TIMEOUT(!partFiles(tempDir->path()).isEmpty(), SETTLE_MS);
        const QString part = tempDir->filePath(partFiles(tempDir->path()).constFirst());
        // Worth continuing; what has arrived by the stop is all written then.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() >= 1024 * 1024, SETTLE_MS);
        // At least 1 MiB is in the part file by the stop.
        run->stop();
        QCOMPARE(statuses(), QStringList{STOPPED});
        QCOMPARE(partFiles(tempDir->path()).size(), 1);
        kept = QFileInfo(part).size();
        QVERIFY(readFile(part) == picture.left(kept));
        // The retry continues from the part file.
        run->retryFailed();
    }
    QVERIFY(waitForEnd(stopped ? 2 : 1));

    QCOMPARE(statuses(), QStringList{SUCCESS});
    QVERIFY(readFile(tempDir->filePath(u"热菜/"_s + file)) == picture);
    // Two requests: the cut first try and the one for the rest.
    QCOMPARE(pictureRequests(), (QStringList{key, key}));
    // The rest from where the kept part ends: a cut connection may lose what
    // was still on its way, never more than the cut left.
    const QByteArray range = server.requests().last().header("Range");
    const qint64 from = range.mid(6, range.size() - 7).toLongLong();
    QCOMPARE(range, QByteArray("bytes=" + QByteArray::number(from) + '-'));
    // For example from 1048576 up to 1572864.
    QVERIFY2(from >= 1024 * 1024 && from <= half, range.constData());
    // A stop loses nothing: the rest starts exactly where the part file ended.
    if (stopped)
        QCOMPARE(from, kept);
    QVERIFY(partFiles(tempDir->path()).isEmpty());
    verifyCountersAddUp();
}

void TestDownloadRun::historyHoldsEveryRowWithAPicture()
{
    const QString fetched = keyOf(1);
    const QString there = keyOf(2);
    const QString mismatch = keyOf(3);
    QVERIFY(QDir().mkpath(tempDir->filePath(u"凉菜"_s)));
    QVERIFY(!writeFile(picturePath(u"凉菜"_s, u"拍黄瓜"_s), pictureBytes(there.toUtf8())).isEmpty());
    pictures.insert(mismatch.toUtf8(), ScriptedResponse::ok(pictureBytes(keyOf(4).toUtf8())));
    setNumber(u"H"_s, {{u"热菜"_s, u"红烧肉"_s, fetched},
                       {u"凉菜"_s, u"拍黄瓜"_s, there},
                       {u"汤"_s, u"酸辣汤"_s, mismatch},
                       {u"面"_s, u"炸酱面"_s, u"MIAN"_s}});
    QVERIFY(runNumber(u"H"_s));

    History history(*database);
    HistoryFilter downloads;
    // Only downloads are listed.
    downloads.uploads = false;
    QList<HistoryEntry> rows = history.page(downloads, 0, 10);
    // Subjects sort by UTF-16 code units: 凉 U+51C9, 汤 U+6C64, 热 U+70ED.
    std::sort(rows.begin(), rows.end(),
              [](const HistoryEntry &a, const HistoryEntry &b) { return a.subject < b.subject; });
    // The row without a picture has nothing to record.
    QCOMPARE(rows.size(), 3);
    // The file that was there already is recorded as 本地已有, with its path.
    QCOMPARE(rows.at(0).subject, u"凉菜/拍黄瓜"_s);
    QCOMPARE(rows.at(0).status, LOCAL);
    QCOMPARE(rows.at(0).path, picturePath(u"凉菜"_s, u"拍黄瓜"_s));
    QCOMPARE(rows.at(1).subject, u"汤/酸辣汤"_s);
    QCOMPARE(rows.at(1).status, FAILURE);
    QCOMPARE(rows.at(1).reason, u"内容与MD5不符"_s);
    QVERIFY(rows.at(1).failed);
    QCOMPARE(rows.at(2).subject, u"热菜/红烧肉"_s);
    QCOMPARE(rows.at(2).status, SUCCESS);
    QCOMPARE(rows.at(2).md5, fetched);
    QVERIFY(!rows.at(0).failed && !rows.at(2).failed);
    HistoryFilter failed;
    failed.failedOnly = true;
    // Only the mismatch counts as failed.
    QCOMPARE(history.count(failed), 1);
}

QTEST_GUILESS_MAIN(TestDownloadRun)
#include "tst_downloadrun.moc"
