// The command line of the real program, run as a child process with no
// display: its standard output and error, its exit code, what lands at the
// site (the real stand-in, or the scripted server for answers the stand-in
// never gives) and what it leaves in its own database and download folders.

#include "base/buildconfig.h"
#include "base/constants.h"
#include "childprocess.h"
#include "credentialcalls.h"
#include "picturefiles.h"
#include "testhttpserver.h"
#include "testproxy.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

// Registers ScriptedResponse with Qt's meta-type system. QTest::addColumn and QFETCH in
// siteAnswers_data and siteAnswers need this to hold it as a data column.
Q_DECLARE_METATYPE(ScriptedResponse)

namespace {

// Path of the built program. makeTool hard-links or copies it into a folder of its own for each
// test, so each copy finds its own config.ini and data folder beside it.
const QString TOOL = QStringLiteral(ZAMTU_BATCH_EXECUTABLE);
// The server program has two roles here. startServer runs it as a long-running site, and
// serverCommand runs it once per call to set up or inspect a data folder.
const QString SERVER = QStringLiteral(ZAMTU_SERVER_EXECUTABLE);
// --version and -v must print exactly the tool's name, a space and this value, as
// helpAndVersion_data spells out.
const QString VERSION = QStringLiteral(ZAMTU_VERSION);
// File name every copy gets in its folder. runTool joins it to the folder path, and so do the
// tests that start their own QProcess.
const QString TOOL_NAME = QStringLiteral("zamtu-batch");
// The config.ini makeTool writes by default. Tests pass a server port to runTool and
// toolEnvironment sets it as http_proxy, so requests for this domain reach that server, which
// tells site, picture host and bucket apart by the Host header.
const QByteArray SITE_CONFIG = "[Server]\ndomain=http://www.zamtu.test\n";

// The account the seeded data accepts. initTestCase logs loggedInTool in with it, and every copy
// made withAccount inherits that login.
const QString DEMO_USER = QStringLiteral("demo");
const QString DEMO_PASSWORD = QStringLiteral("zamtu2026");
// A download number of the seeded data. download_data expects three pictures fetched from it and
// two rows with nothing to download.
const QString DEMO_NUMBER = QStringLiteral("D20260001");
// numberRefused_data expects this number to be refused with return code 1004.
const QString EXPIRED_NUMBER = QStringLiteral("D20190001");
// A number whose pictures include one the bucket does not hold, one whose name
// could reach outside the download folder, and one without a picture.
const QString MISSING_NUMBER = QStringLiteral("T20260002");
// A key written into one row of MISSING_NUMBER. No object is stored under it, so download_data
// expects that row to fail with HTTP 404.
const QString ABSENT_MD5 = QStringLiteral("0123456789abcdef0123456789abcdef");
// Numbers of pictures made for one test each: downloaded again and again into
// one folder, and one whose object in the bucket is not the picture its key names.
const QString RESUME_NUMBER = QStringLiteral("R20260004");
const QString MISMATCH_NUMBER = QStringLiteral("M20260005");
// On the slow stand-in: enough pictures that a run is still going when it is interrupted.
const QString LONG_NUMBER = QStringLiteral("L20260003");
// The rows of LONG_NUMBER, all pointing at the cucumber picture. interruptStopsRun expects exactly
// this many picture lines even when the download is stopped midway.
const int LONG_NUMBER_ROWS = 48;
// The number of pictures written to manyPictures. interruptStopsRun and
// secondUploadIsRefusedWhileTheFirstGoesOn expect this many rows in the upload queue, and the
// latter expects this many output lines plus one summary.
const int LONG_UPLOAD_PICTURES = 30;
// Passed to the slow server as --delay-ms, so runs against it last long enough to be interrupted,
// overlapped or killed.
const int SLOW_SERVER_DELAY_MS = 400;

// These messages are compared with the tool's standard error, either exactly or by count. Any
// change to the tool's wording must be mirrored here.
const QString NO_ACCOUNT = QStringLiteral("没有记住的账号，请先运行：zamtu-batch login 用户名");
const QString SERVER_ERROR = QStringLiteral("网络连接错误或服务器异常");
const QString VERSION_ERROR = QStringLiteral("系统已经升级，请下载最新版本");
const QString TOKEN_ERROR = QStringLiteral("登陆超时");
const QString KEYCHAIN_UNAVAILABLE = QStringLiteral("系统钥匙串不可用，登录信息保存在本地数据库中");

// The bound for a process to start, for a one-shot server command to finish, and for stopProcess
// to end a process.
const int START_MS = 15000;
// The bound for one run of the tool before runTool stops it. It is also the timeout of every QTRY
// wait on a running tool, and siteAnswers holds late registrations for a quarter of it.
const int RUN_MS = 60000;

// Final statuses of a picture in the upload queue.
const QStringList FINAL_UPLOAD_STATUSES{QStringLiteral("已经存在"), QStringLiteral("上传成功"),
                                        QStringLiteral("OSS失败"), QStringLiteral("登记失败"),
                                        QStringLiteral("读取失败"), QStringLiteral("已停止")};

// What one run of the tool left behind. The defaults describe a run that never started; runTool
// returns them unchanged when the process fails to start, so exitCode -1 and CrashExit fail every
// later comparison.
struct ToolResult
{
    // True only if the finished signal came within RUN_MS. A run that had to be stopped keeps
    // false, though its exit code and output are still filled in.
    bool ended = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList out;  // lines of standard output
    QString err;      // standard error, whole

    // The tool ends standard output with a one-line summary, so the last line is taken. For
    // example, out {"上传成功\t/p/a.png", "上传完毕：…"} gives the second line. An empty out gives an empty
    // string instead of asserting.
    QString summary() const { return out.isEmpty() ? QString() : out.last(); }
    // Every line but the summary. For an empty out, size - 1 is -1, which QList::mid reads as "to
    // the end"; qMax clamps it to 0.
    QStringList pictureLines() const { return out.mid(0, qMax(0, int(out.size()) - 1)); }
};

// Splits UTF-8 output on line feeds and drops empty pieces, so a final newline adds no empty
// entry. A carriage return before a line feed stays at the end of its line.
QStringList lines(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The status column of a result file written by --report: UTF-8 with a
// byte-order mark, CRLF line ends, a header row first.
QStringList reportStatuses(const QString &path)
{
    // A file without the three-byte order mark, or not ending in CRLF, gives one sentinel entry.
    // The caller's comparison then fails and shows a readable value.
    const QByteArray bytes = readFile(path);
    if (!bytes.startsWith("\xEF\xBB\xBF") || !bytes.endsWith("\r\n"))
        return {QStringLiteral("(not a result file)")};
    // mid(3) skips the byte-order mark before decoding. SkipEmptyParts drops the empty piece after
    // the final CRLF.
    QStringList rows = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Only the header's last three columns are checked.
    // resultLinesAndReportsAreTheSameInEveryLanguage expects them in Chinese whatever the
    // language.
    const QString header = rows.takeFirst();
    if (!header.endsWith(QStringLiteral(",MD5,状态,原因")))
        return {QStringLiteral("(no header)")};
    QStringList statuses;
    // The status is the fifth comma-separated field (index 4). For example, a row "a,b,c,d,上传成功,x"
    // gives 上传成功.
    for (const QString &row : std::as_const(rows))
        statuses.append(row.section(QLatin1Char(','), 4, 4));
    return statuses;
}

// Takes its argument by value, so sorting never touches the caller's list. It is used wherever the
// order of the tool's lines is not what a test checks.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QString md5Of(const QString &text)
{
    // Hex MD5 of the UTF-8 bytes, lower case as QByteArray::toHex gives it. The login tests expect
    // the remembered password in exactly this form.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// A flat picture the upload rules select (when its name holds a Chinese
// character): width and height add up to more than 2000. The seed gives each
// its own bytes.
bool writePicture(const QString &path, int seed, int width = 1001, int height = 1000)
{
    // Creates the parent folders first, so a name such as 汤品/酸辣汤.png gets its subfolder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_RGB32);
    // The fill colour comes from the seed. For example, seed 1 gives (37, 91, 53).
    image.fill(qRgb(seed * 37 % 256, seed * 91 % 256, seed * 53 % 256));
    // One extra pixel, placed and coloured from the seed, keeps seeds apart even where their fill
    // colours repeat. For example, seed 1 sets pixel (1, 0) to (254, 0, 0), and seed 257 has the
    // same fill but sets pixel (257, 0).
    image.setPixel(seed % width, seed / width % height, qRgb(255 - seed % 256, 0, 0));
    // Returns false when the PNG cannot be written. The default 1001 x 1000 sums to 2001, just
    // over the 2000 the selection rule needs.
    return image.save(path, "PNG");
}

bool writeText(const QString &path, const QByteArray &content)
{
    // Creates missing parent folders, then creates or truncates the file. It returns true only
    // when every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Rows of a query on a copy of the tool's database, opened read-only.
QList<QStringList> queryDatabase(const QString &file, const QString &sql)
{
    QList<QStringList> rows;
    // The connection gets a name of its own, made from a local address, and is removed again
    // before returning.
    const QString connection = QStringLiteral("tool-") + QString::number(quintptr(&rows));
    {
        // The QSqlDatabase handle lives only inside this block. It must be gone before
        // removeDatabase, which otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        // Read-only, so a check cannot change the tool's file. The busy timeout lets a read wait
        // up to a second while a running tool holds a lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        // If the file cannot be opened or the query fails, the result is an empty list, which
        // looks the same as a query with no rows.
        if (db.open()) {
            QSqlQuery query(sql, db);
            while (query.next()) {
                QStringList row;
                // Every column becomes a string. A NULL becomes an empty string, which is how
                // loginReadsPasswordFromStandardInput sees an empty password column.
                for (int i = 0; i < query.record().count(); ++i)
                    row.append(query.value(i).toString());
                rows.append(row);
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

// Sets the schema version of a database file, as a newer program would leave it.
bool setUserVersion(const QString &file, int version)
{
    bool done = false;
    const QString connection = QStringLiteral("version-") + QString::number(quintptr(&done));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        // user_version is a field in SQLite's own header.
        // unusableDatabaseEndsWithItsOwnCodeAndStaysAsItWas writes 99 into it for its "newer"
        // rows.
        done = db.open() && QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version=") + QString::number(version));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

// A JPEG picture of noise, its own for each seed (tens of KiB: more than one read of a download).
QByteArray jpegPicture(int seed)
{
    // Noise in 240 x 160 pixels does not compress well, which gives the tens of KiB the comment
    // above names.
    QImage image(240, 160, QImage::Format_RGB32);
    // The generator is seeded, so one seed always gives the same bytes. That is how
    // md5Hex(jpegPicture(5000)) can name a key without that picture ever being stored.
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Saved as JPEG at quality 90. The bytes are returned, not written to a file.
    image.save(&buffer, "JPG", 90);
    return buffer.data();
}

QStringList filesUnder(const QString &folder, const QStringList &nameFilters = {})
{
    QStringList files;
    // Hidden files are included, so a leftover file whose name starts with a dot would still show.
    // nameFilters match file names only, such as "*.part".
    QDirIterator it(folder, nameFilters, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Paths are made relative to the folder, such as 凉菜/拍黄瓜.jpg, and sorted, so they compare
    // directly with the expected lists.
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace

// Each test function runs the built program as a child process in a copy of its own. The tests
// share two servers started in initTestCase and kept for the whole run. extraEnvironment is a
// member, so every test that sets it clears it again after its runs.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Seeds both servers' data, adds the download numbers, starts the servers, writes the picture
    // folders and logs loggedInTool in. Every later test function depends on this.
    void initTestCase();
    // Stops both servers. The temporary folder goes with the test object.
    void cleanupTestCase();

    void helpAndVersion_data();
    void helpAndVersion();
    void usageErrors_data();
    void usageErrors();
    void noRememberedAccount_data();
    void noRememberedAccount();
    void unusableDatabaseEndsWithItsOwnCodeAndStaysAsItWas_data();
    void unusableDatabaseEndsWithItsOwnCodeAndStaysAsItWas();
    void loginRefused_data();
    void loginRefused();
    void loginReadsPasswordFromStandardInput_data();
    void loginReadsPasswordFromStandardInput();
    void loginWithoutKeychainKeepsDigestInPrivateDatabase();
    void uploadNewThenExistingPictures();
    void dryRunSendsNothingAndChangesNothing();
    void picturesNoPathReachesOrTooLargeAreLeftOutAndNeverSent_data();
    void picturesNoPathReachesOrTooLargeAreLeftOutAndNeverSent();
    void download_data();
    void download();
    void downloadAgainFetchesOnlyPicturesNotThereIntact();
    void pictureNotMatchingItsKeyIsNotKept_data();
    void pictureNotMatchingItsKeyIsNotKept();
    void numberRefused_data();
    void numberRefused();
    void siteUnreachable_data();
    void siteUnreachable();
    void siteAnswers_data();
    void siteAnswers();
    void interruptStopsRun_data();
    void interruptStopsRun();
    void watchTakesNewPicturesAndEndsWithCtrlCAsDone_data();
    void watchTakesNewPicturesAndEndsWithCtrlCAsDone();
    void lapsedWatchWaitsForALoginInAnotherProcess();
    void terminalHidesPasswordAndDrawsProgressInPlace();
    void settingsAndDataOfAnInstalledCopyLiveInTheUserFolders();
    void secondUploadIsRefusedWhileTheFirstGoesOn();
    void refusedRegistrationsAreMadeGoodByTheNextRun();
    void killedUploadLeavesNothingUnregistered();
    void uploadThroughProxyAskingForPassword_data();
    void uploadThroughProxyAskingForPassword();
    void certificateOfTheSiteIsChecked_data();
    void certificateOfTheSiteIsChecked();
    void limitedUploadShowsRateAndLimitWhileItRuns_data();
    void limitedUploadShowsRateAndLimitWhileItRuns();
    void unusableSiteAddressEndsWithUsageCode();
    void malformedTimetableEndsWithUsageCodeNamingItsLine();
    void historyListsWhatEarlierRunsDid();
    void logFileHoldsWhatTheToolDidAndNoSecret();
    void helpAndMessagesFollowTheEnvironmentsLanguage_data();
    void helpAndMessagesFollowTheEnvironmentsLanguage();
    void resultLinesAndReportsAreTheSameInEveryLanguage_data();
    void resultLinesAndReportsAreTheSameInEveryLanguage();

private:
    // Starts a server on a data folder with extra options and writes its port. Returns false when
    // startStandInServer gave port 0.
    bool startServer(QProcess &process, const QString &dataDir, const QStringList &options, quint16 &port);
    // Runs the server program once with --data. output receives its standard output lines, and
    // only on success.
    bool serverCommand(const QString &dataDir, const QStringList &arguments, QStringList *output = nullptr);
    // Adds a download number to a data folder from rows of the form category<TAB>name<TAB>key.
    bool createNumber(const QString &dataDir, const QString &no, const QStringList &rows);
    // Puts bytes into the bucket of the stand-in under key (by default their MD5); the key.
    QString putObject(const QByteArray &bytes, QString key = QString());
    // Where the stand-in's request log ends now, and the keys of the pictures
    // its picture host was asked for since then, sorted.
    qsizetype requestLogEnd() const;
    // Covered by the comment above: it reads only the part of the request log after logEnd.
    QStringList picturesFetchedSince(qsizetype logEnd) const;
    // A copy of the tool in a folder of its own; with an account, the one the
    // logged-in tool remembers. A null config writes no config.ini beside it.
    QString makeTool(const QString &name, bool withAccount, const QByteArray &config = SITE_CONFIG);
    // The environment for one tool process. A proxyPort of 0 means no proxy at all.
    QProcessEnvironment toolEnvironment(quint16 proxyPort) const;
    // Runs the tool to its end with input on standard input, then gathers its exit code and both
    // outputs.
    ToolResult runTool(const QString &toolDir, const QStringList &arguments, const QByteArray &input = QByteArray(),
                       quint16 proxyPort = 0);
    // Creates an empty, uniquely numbered folder under work. Returns an empty string on failure.
    QString newFolder(const QString &name);

    QHash<QString, QString> extraEnvironment; // for the tool, besides its usual one
    // The tool's language from now on, as a terminal's environment names it.
    void speak(const QString &lang, const QString &language = QString());

    // Holds everything: tool copies, server data, pictures and the home folder. It is removed when
    // the test object is destroyed.
    QTemporaryDir work;
    // The main server, which keeps a request log and serves most tests.
    QProcess server;
    // The slow server. Every answer is delayed, so runs against it can be interrupted, overlapped
    // or killed midway.
    QProcess slowServer;
    quint16 serverPort = 0;
    quint16 slowServerPort = 0;
    // serverCommand and putObject work on these data folders while the servers run.
    QString serverData;
    QString slowServerData;
    QString serverRequests; // the stand-in's request log
    // The folder of the copy logged in by initTestCase. makeTool copies its data/zam.dat into
    // every copy made withAccount, and several tests run it directly.
    QString loggedInTool;
    QString pictures;      // a few pictures the upload rules select, and some they reject
    // Names relative to pictures. One is in a subfolder and one holds a tab, which the tool must
    // print as \t.
    QStringList selectedPictures;
    QString manyPictures;  // enough for a run that takes a while on the slow stand-in
    QString cucumberMd5;   // a picture both stand-ins hold
    // A counter shared by makeTool, newFolder and several tests. It gives unique folder names and
    // picture seeds.
    int toolCount = 0;
};

bool TestCommandLine::startServer(QProcess &process, const QString &dataDir, const QStringList &options,
                                  quint16 &port)
{
    // startStandInServer gets START_MS to come up and reports port 0 on failure.
    port = startStandInServer(process, SERVER, dataDir, options, START_MS);
    return port != 0;
}

bool TestCommandLine::serverCommand(const QString &dataDir, const QStringList &arguments, QStringList *output)
{
    QProcess process;
    // --data and the folder come before the command's own arguments.
    process.start(SERVER, QStringList{QStringLiteral("--data"), dataDir} + arguments);
    // A timeout or a non-zero exit logs the arguments and standard error, then returns false. The
    // caller's QVERIFY then fails with the reason already in the log.
    if (!process.waitForFinished(START_MS) || process.exitCode() != 0) {
        qWarning() << "zamtu-server" << arguments << process.readAllStandardError();
        return false;
    }
    // Standard output is handed back only to callers that ask for it.
    if (output)
        *output = lines(process.readAllStandardOutput());
    return true;
}

bool TestCommandLine::createNumber(const QString &dataDir, const QString &no, const QStringList &rows)
{
    // The rows file is named after the number and placed in the work folder.
    const QString file = work.filePath(no + QStringLiteral(".txt"));
    // Rows are joined with line feeds and a final line feed is added, so each row is one line of
    // UTF-8.
    return writeText(file, rows.join(QLatin1Char('\n')).toUtf8() + '\n')
        && serverCommand(dataDir, {QStringLiteral("create-number"), no, file});
}

QString TestCommandLine::putObject(const QByteArray &bytes, QString key)
{
    // An empty key means "use the MD5 of the bytes", which is how the bucket names pictures.
    // Passing a key lets bytes and key disagree on purpose.
    if (key.isEmpty())
        key = md5Hex(bytes);
    // Written straight into the main server's objects folder while it runs; the download tests
    // rely on it being served without a restart. An empty key is returned if writing fails.
    return writeText(QDir(serverData).filePath(QStringLiteral("objects/") + key), bytes) ? key : QString();
}

qsizetype TestCommandLine::requestLogEnd() const
{
    // The log position is its size in bytes. A later picturesFetchedSince reads only what was
    // appended after it.
    return readFile(serverRequests).size();
}

QStringList TestCommandLine::picturesFetchedSince(qsizetype logEnd) const
{
    // Lines such as "GET img.zamtu.test /<key> 200", each written before its answer went out.
    const QStringList requests = lines(readFile(serverRequests).mid(logEnd));
    QStringList keys;
    for (const QString &request : requests) {
        const QStringList fields = request.split(QLatin1Char(' '));
        // Only four-field GETs to the picture host without a query string count. Probes that carry
        // a query string, and requests to other hosts, are left out; dropping the leading slash
        // leaves the key.
        if (fields.size() == 4 && fields.at(0) == QLatin1String("GET")
            && fields.at(1) == QLatin1String("img.zamtu.test") && !fields.at(2).contains(QLatin1Char('?')))
            keys.append(fields.at(2).mid(1));
    }
    // Sorted, so a comparison ignores the order of the fetches.
    return sorted(keys);
}

QString TestCommandLine::makeTool(const QString &name, bool withAccount, const QByteArray &config)
{
    // The ++toolCount prefix keeps folders apart even when tests reuse a name, for example
    // tools/7-refused and tools/8-refused.
    const QDir dir(work.filePath(QStringLiteral("tools/%1-%2").arg(++toolCount).arg(name)));
    if (!QDir().mkpath(dir.path()))
        return QString();
    // A hard link where the file system allows it: the same program, not a copy of it.
    std::error_code error;
    // The error_code overload reports failure instead of throwing, for example across file
    // systems. The copy below then takes over.
    std::filesystem::create_hard_link(QFile::encodeName(TOOL).toStdString(),
                                      QFile::encodeName(dir.filePath(TOOL_NAME)).toStdString(), error);
    if (error && !QFile::copy(TOOL, dir.filePath(TOOL_NAME)))
        return QString();
    // A null config writes no config.ini, but an empty non-null one would write an empty file.
    // settingsAndDataOfAnInstalledCopyLiveInTheUserFolders passes QByteArray() to get none.
    if (!config.isNull() && !writeText(dir.filePath(QStringLiteral("config.ini")), config))
        return QString();
    // Copying zam.dat gives the copy the remembered account. Its own runs then change only its own
    // database file, never loggedInTool's.
    if (withAccount) {
        // On any failure the folder path is not returned, and callers QVERIFY that it is
        // non-empty.
        if (!QDir().mkpath(dir.filePath(QStringLiteral("data")))
            || !QFile::copy(QDir(loggedInTool).filePath(QStringLiteral("data/zam.dat")),
                            dir.filePath(QStringLiteral("data/zam.dat"))))
            return QString();
    }
    return dir.path();
}

QProcessEnvironment TestCommandLine::toolEnvironment(quint16 proxyPort) const
{
    // Starts from the test's own environment. The variables below are then removed or overridden.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display of any kind: the command line must not need one. The
    // folders at the platform's defaults, as an installed copy finds them.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY",
                             "no_proxy", "NO_PROXY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_CONFIG_DIRS"})
        environment.remove(QString::fromLatin1(name));
    // HOME points inside work, so the per-user config, data and log folders land in the temporary
    // folder. For example, logFileHoldsWhatTheToolDidAndNoSecret reads its logs under
    // home/.local/share.
    environment.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
    // Only the lower-case http_proxy is set; the upper-case one was removed above.
    if (proxyPort != 0)
        environment.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:%1").arg(proxyPort));
    // extraEnvironment is applied last, so it can override anything above. Inserting an empty
    // string sets a variable to empty rather than removing it.
    for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

void TestCommandLine::uploadThroughProxyAskingForPassword_data()
{
    // The user name put into the proxy URL given with --proxy.
    QTest::addColumn<QString>("proxyUser");
    // A null value leaves ZAMTU_PROXY_PASSWORD unset; any other value, even a wrong one, is
    // exported.
    QTest::addColumn<QString>("passwordInEnvironment");
    QTest::addColumn<int>("exitCode");
    // Only the right password from the environment lets the upload through, with exit code 0.
    QTest::newRow("password in the environment") << QStringLiteral("member") << QStringLiteral("pr0xy-pw 1") << 0;
    // No password anywhere: the test expects exit code 4 and the proxy-authentication message.
    QTest::newRow("no password") << QStringLiteral("member") << QString() << 4;
    QTest::newRow("wrong password") << QStringLiteral("member") << QStringLiteral("wrong") << 4;
}

void TestCommandLine::uploadThroughProxyAskingForPassword()
{
    QFETCH(QString, proxyUser);
    QFETCH(QString, passwordInEnvironment);
    QFETCH(int, exitCode);
    // The password the proxy accepts. It is also searched for in every file the tool wrote.
    const QString password = QStringLiteral("pr0xy-pw 1");

    // A stand-in of its own, so that every picture is new to it.
    const QString data = work.filePath(QStringLiteral("proxied-server-%1").arg(++toolCount));
    // seed-demo gives this data folder the demo account, which the copied login depends on.
    QVERIFY(serverCommand(data, {QStringLiteral("seed-demo")}));
    QProcess proxiedServer;
    quint16 port = 0;
    QVERIFY(startServer(proxiedServer, data, {}, port));
    // The proxy forwards to this server's port and refuses requests that lack the user and
    // password set just below.
    TestProxy proxy(port);
    proxy.requireCredentials(proxyUser.toUtf8(), password.toUtf8());

    const QString tool = makeTool(QStringLiteral("proxied"), true);
    QVERIFY(!tool.isEmpty());
    // The variable is set only for rows that supply a value.
    if (!passwordInEnvironment.isNull())
        extraEnvironment.insert(QStringLiteral("ZAMTU_PROXY_PASSWORD"), passwordInEnvironment);
    // --proxy carries the URL with the user only; the password can come from nowhere but the
    // environment.
    const ToolResult result =
        runTool(tool, {QStringLiteral("upload"), QStringLiteral("--proxy"), proxy.url(proxyUser), pictures});
    // Cleared right after the run, so no later test inherits the proxy password.
    extraEnvironment.clear();
    // The server is stopped before the checks, since a failing check returns early.
    stopProcess(proxiedServer, START_MS);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, exitCode);
    // Every row, the successful one included, expects the proxy to have refused at least once.
    QVERIFY(proxy.refusals() >= 1);
    if (exitCode == 0) {
        // Every picture arrived byte for byte.
        for (const QString &picture : std::as_const(selectedPictures)) {
            const QByteArray bytes = readFile(QDir(pictures).filePath(picture));
            // The server stores each upload under the MD5 of its bytes. Matching bytes prove the
            // picture arrived unchanged.
            QCOMPARE(readFile(QDir(data).filePath(QStringLiteral("objects/") + md5Hex(bytes))), bytes);
        }
    } else {
        // On failure the tool names proxy authentication, and the proxy forwarded nothing at all.
        QVERIFY2(result.err.contains(QStringLiteral("代理需要认证")), qPrintable(result.err));
        QCOMPARE(proxy.relayed(), 0);
    }
    // The password is in no file the program wrote.
    for (const QString &folder : {tool, work.filePath(QStringLiteral("home"))}) {
        // Every file is scanned, hidden ones too, in the tool's folder and the shared home folder
        // where per-user files and logs land.
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(!readFile(file).contains(password.toUtf8()), qPrintable(file));
        }
    }
}

void TestCommandLine::certificateOfTheSiteIsChecked_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<int>("exitCode");
    // Certificate names are passed to TestHttpServer::serveTls. Only the first row should pass,
    // and only because caFile names the test CA.
    QTest::newRow("caFile naming the site's CA") << QStringLiteral("server") << true << 0;
    // The right certificate but no caFile: the tool's usual trust does not accept the test CA, so
    // the row expects exit code 4.
    QTest::newRow("no caFile") << QStringLiteral("server") << false << 4;
    QTest::newRow("expired") << QStringLiteral("expired") << true << 4;
    QTest::newRow("for another host") << QStringLiteral("wronghost") << true << 4;
}

void TestCommandLine::certificateOfTheSiteIsChecked()
{
    QFETCH(QString, certificate);
    QFETCH(bool, withCa);
    QFETCH(int, exitCode);
    TestHttpServer site;
    // Serves HTTPS with the named certificate. Returns false if that fails.
    QVERIFY(site.serveTls(certificate));
    // Every request is answered with a successful login, so only the certificate check decides the
    // outcome.
    site.setHandler([](const RecordedRequest &) { return ScriptedResponse::ok("code=0000&token=tls"); });
    QByteArray config = "[Server]\ndomain=" + site.baseUrl().toUtf8() + "\n";
    // The domain is the HTTPS base URL. runTool gets no proxy port here, so the tool connects to
    // this server directly.
    if (withCa)
        config += "[Network]\ncaFile=" + TestHttpServer::testCaFile().toUtf8() + "\n";
    const QString tool = makeTool(QStringLiteral("https"), false, config);
    QVERIFY(!tool.isEmpty());
    const ToolResult result = runTool(tool, {QStringLiteral("login"), DEMO_USER}, DEMO_PASSWORD.toUtf8() + '\n');
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == 0) {
        // Exactly one request, the login, reached the handler.
        QCOMPARE(site.requestCount(), 1);
        return;
    }
    // Told once, in its own words, and nothing was sent.
    QCOMPARE(result.err.count(QStringLiteral("证书错误：")), 2); // the line of its own and the login's reason
    // The login's own failure line must carry the certificate reason in its parentheses.
    QVERIFY2(result.err.contains(QStringLiteral("登录失败（证书错误：")), qPrintable(result.err));
    // The generic server error must not stand in for the certificate reason.
    QVERIFY2(!result.err.contains(SERVER_ERROR), qPrintable(result.err));
    // No request reached the handler: the connection failed before anything was sent.
    QCOMPARE(site.requestCount(), 0);
}

void TestCommandLine::limitedUploadShowsRateAndLimitWhileItRuns_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("most");
    // Two timetable entries: the first, from 00:00, limits to 256K:0; the second, from Sunday
    // 00:00, is unlimited.
    const QByteArray timetable = SITE_CONFIG + "\n[Network]\nschedule=00:00,256K:0 Sun-00:00,unlimited\n";
    // Given on the command line, the limit shows without the timetable words. The measured rate
    // may reach at most 300 KB/s.
    QTest::newRow("--limit-rate") << QStringList{QStringLiteral("--limit-rate"), QStringLiteral("256K:0")}
                                  << SITE_CONFIG << QStringLiteral("（限速 256 KB/s）") << 300;
    // Every day but Sunday, whichever day the test runs on.
    const bool sunday = QDate::currentDate().dayOfWeek() == Qt::Sunday;
    // On a Sunday the Sunday entry would lift the limit, so a timetable without it is used
    // instead.
    QTest::newRow("timetable") << QStringList() << (sunday ? SITE_CONFIG + "\n[Network]\nschedule=00:00,256K:0\n" : timetable)
                               << QStringLiteral("（限速 256 KB/s，按计划）") << 300;
    // With both a timetable and the option, the option wins. Its text shows 192 and no timetable
    // words, and the rate may reach at most 230.
    QTest::newRow("--limit-rate over the timetable")
        << QStringList{QStringLiteral("--limit-rate"), QStringLiteral("192K:0")} << timetable
        << QStringLiteral("（限速 192 KB/s）") << 230;
}

void TestCommandLine::limitedUploadShowsRateAndLimitWhileItRuns()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, config);
    QFETCH(QString, limit);
    QFETCH(int, most);
    // About four seconds at the limit: the progress is written every second.
    const qsizetype padding = 1024 * 1024;
    // A folder of its own holding only this one picture.
    const QString folder = newFolder(QStringLiteral("limited"));
    QVERIFY(!folder.isEmpty());
    // The Chinese name and the default 1001 x 1000 size make the picture selected.
    const QString path = QDir(folder).filePath(QStringLiteral("限速.png"));
    QVERIFY(writePicture(path, ++toolCount));
    {
        QFile picture(path);
        QVERIFY(picture.open(QIODevice::Append));
        // One MiB of extra bytes after the PNG data. At 256 KB/s that is about four seconds of
        // upload.
        QCOMPARE(picture.write(QByteArray(padding, 'z')), padding);
    }
    // A stand-in of its own: the picture is registered nowhere else.
    const QString data = work.filePath(QStringLiteral("limited-server-%1").arg(++toolCount));
    // The new server gets the demo account, so the copied login works there.
    QVERIFY(serverCommand(data, {QStringLiteral("seed-demo")}));
    QProcess limitedServer;
    quint16 port = 0;
    QVERIFY(startServer(limitedServer, data, {}, port));
    const QString tool = makeTool(QStringLiteral("limited"), true, config);
    QVERIFY(!tool.isEmpty());
    // The options go before the folder, and the server's port serves as the proxy.
    const ToolResult result = runTool(tool, QStringList{QStringLiteral("upload")} + options + QStringList{folder},
                                      QByteArray(), port);
    stopProcess(limitedServer, START_MS);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);
    // Standard output holds exactly one picture line; progress goes to standard error only.
    QCOMPARE(result.pictureLines(), QStringList{QStringLiteral("上传成功\t") + path});
    // A progress line with the rate and then exactly the limit's words.
    static const QRegularExpression progressLine(QStringLiteral("^已完成 0/1，↑ (\\d+) KB/s(.*)$"),
                                                 QRegularExpression::MultilineOption);
    // Stays 0 until a progress line with exactly the expected limit text is found.
    int rate = 0;
    // Takes the first line whose text after the rate equals the limit exactly. For example, "已完成
    // 0/1，↑ 250 KB/s（限速 256 KB/s）" gives 250 for the first row.
    for (QRegularExpressionMatchIterator it = progressLine.globalMatch(result.err); it.hasNext() && !rate;) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(2) == limit)
            rate = match.captured(1).toInt();
    }
    // rate > 0 proves such a line was printed, and rate <= most bounds how far above the limit the
    // shown rate may go.
    QVERIFY2(rate > 0 && rate <= most, qPrintable(result.err));
    // The line the run ends with is the count alone.
    QVERIFY2(result.err.endsWith(QStringLiteral("\n已完成 1/1\n")), qPrintable(result.err));
}

void TestCommandLine::unusableSiteAddressEndsWithUsageCode()
{
    // The domain has no scheme.
    const QString tool = makeTool(QStringLiteral("bad-address"), false, "[Server]\ndomain=www.zamtu.test\n");
    QVERIFY(!tool.isEmpty());
    const ToolResult result = runTool(tool, {QStringLiteral("login"), DEMO_USER}, DEMO_PASSWORD.toUtf8() + '\n');
    QVERIFY(result.ended);
    // Exit code 2, with a message naming both the config file's path and the unusable value.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(QDir(tool).filePath(QStringLiteral("config.ini"))), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("www.zamtu.test")), qPrintable(result.err));
}

void TestCommandLine::malformedTimetableEndsWithUsageCodeNamingItsLine()
{
    const QString tool = makeTool(QStringLiteral("bad-timetable"), true,
                                  SITE_CONFIG + "\n[Network]\nschedule=08:00,512K 12:00,of Sat-00:00,unlimited\n");
    QVERIFY(!tool.isEmpty());
    const QString folder = newFolder(QStringLiteral("bad-timetable"));
    QVERIFY(writePicture(QDir(folder).filePath(QStringLiteral("计划.png")), ++toolCount));
    // Any request sent through serverPort, even a login, would grow the log past this size.
    const qsizetype logEnd = requestLogEnd();
    const ToolResult result = runTool(tool, {QStringLiteral("upload"), folder}, QByteArray(), serverPort);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 2);
    // The message quotes the bad item exactly and then names its place in full-width parentheses.
    QVERIFY2(result.err.contains(QStringLiteral("计划限速中的一项无法使用：12:00,of（")), qPrintable(result.err));
    QVERIFY2(result.err.contains(QDir(tool).filePath(QStringLiteral("config.ini")) + QStringLiteral(" 第 5 行")),
             qPrintable(result.err));
    // Nothing was sent: not even a login.
    QCOMPARE(result.out, QStringList());
    // The log did not grow, so the server saw nothing from this run.
    QCOMPARE(requestLogEnd(), logEnd);
}

// Runs the tool to its end while the event loop turns (the scripted server
// answers from it). Without input standard input is closed at once.
ToolResult TestCommandLine::runTool(const QString &toolDir, const QStringList &arguments, const QByteArray &input,
                                    quint16 proxyPort)
{
    // Returned as it is if the process never starts.
    ToolResult result;
    QProcess process;
    // proxyPort 0 leaves the tool with no proxy.
    process.setProcessEnvironment(toolEnvironment(proxyPort));
    // The working folder is the tool's own folder, where a copy looks for config.ini and data
    // beside the program.
    process.setWorkingDirectory(toolDir);
    // The spy exists before start, so a finish that comes while input is being written is not
    // missed.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QDir(toolDir).filePath(TOOL_NAME), arguments);
    if (!process.waitForStarted(START_MS))
        return result;
    // Input is written and the channel closed, so the tool sees the end of its input right after
    // it. With no input, standard input ends at once, and a login then reads no password.
    process.write(input);
    process.closeWriteChannel();
    // If finished already fired, wait() would wait for a second signal that never comes. Checking
    // isEmpty first avoids waiting the whole RUN_MS.
    result.ended = !finished.isEmpty() || finished.wait(RUN_MS);
    if (!result.ended) {
        // A run that did not end is stopped so it does not linger, and a warning names its
        // arguments.
        stopProcess(process, START_MS);
        qWarning().noquote() << "The tool did not end:" << arguments;
    }
    // Exit code and output are read even after a stop, so a failing check shows what the run
    // printed.
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.out = lines(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString TestCommandLine::newFolder(const QString &name)
{
    // A numbered subfolder of folders/, for example folders/12-download. Returns an empty string
    // if it cannot be made.
    const QString path = work.filePath(QStringLiteral("folders/%1-%2").arg(++toolCount).arg(name));
    return QDir().mkpath(path) ? path : QString();
}

void TestCommandLine::initTestCase()
{
    // Everything else lives in this temporary folder.
    QVERIFY(work.isValid());
    // The home folder exists before any run, since toolEnvironment points HOME at it.
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("home"))));

    // Both stand-ins hold the demo data; the numbers are added before they serve.
    serverData = work.filePath(QStringLiteral("server"));
    // The slow server gets demo data of its own; only LONG_NUMBER is added to it.
    slowServerData = work.filePath(QStringLiteral("slow-server"));
    // Each data folder is seeded before its server starts.
    for (const QString &data : {serverData, slowServerData})
        QVERIFY(serverCommand(data, {QStringLiteral("seed-demo")}));
    // A second account with a Chinese name and password, used by the last row of
    // loginReadsPasswordFromStandardInput_data. It exists on the main server only.
    QVERIFY(serverCommand(serverData, {QStringLiteral("add-account"), QStringLiteral("张三"), QStringLiteral("密码123")}));
    // The MD5 of a sample picture in the seeded data. It is the key for every row that should
    // download.
    cucumberMd5 = md5Hex(readFile(QDir(serverData).filePath(QStringLiteral("samples/拍黄瓜.jpg"))));
    QCOMPARE(cucumberMd5.size(), 32);

    // MISSING_NUMBER's rows, as download_data expects them. One is fetched; one has no object
    // (HTTP 404); "../逃逸" is saved with a full-width slash; ".." is refused as unsafe; and "MIAN"
    // is no key at all, so there is nothing to download.
    QVERIFY(createNumber(serverData, MISSING_NUMBER,
                         {QStringLiteral("凉菜\t拍黄瓜\t") + cucumberMd5, QStringLiteral("热菜\t缺图\t") + ABSENT_MD5,
                          QStringLiteral("凉菜\t../逃逸\t") + cucumberMd5, QStringLiteral("凉菜\t..\t") + cucumberMd5,
                          QStringLiteral("主食\t米饭\tMIAN")}));
    // LONG_NUMBER's rows are named 菜01 to 菜48, zero-padded to two digits, and all share one key.
    QStringList longRows;
    for (int i = 1; i <= LONG_NUMBER_ROWS; ++i)
        longRows.append(QStringLiteral("热菜\t菜%1\t").arg(i, 2, 10, QLatin1Char('0')) + cucumberMd5);
    // The long number exists on the slow server only.
    QVERIFY(createNumber(slowServerData, LONG_NUMBER, longRows));

    serverRequests = work.filePath(QStringLiteral("server-requests.log"));
    // Only the main server keeps a request log. picturesFetchedSince and
    // malformedTimetableEndsWithUsageCodeNamingItsLine read it.
    QVERIFY(startServer(server, serverData, {QStringLiteral("--request-log"), serverRequests}, serverPort));
    QVERIFY(startServer(slowServer, slowServerData, {QStringLiteral("--delay-ms"), QString::number(SLOW_SERVER_DELAY_MS)},
                        slowServerPort));

    pictures = work.filePath(QStringLiteral("pictures"));
    const QDir pictureDir(pictures);
    // Three names the rules select: one in a subfolder and one with a tab.
    selectedPictures = {QStringLiteral("红烧排骨.png"), QStringLiteral("汤品/酸辣汤.png"), QStringLiteral("红烧\t鱼块.png")};
    for (int i = 0; i < selectedPictures.size(); ++i)
        QVERIFY(writePicture(pictureDir.filePath(selectedPictures.at(i)), i + 1));
    // 1000 x 1000 sums to exactly 2000, which is not over 2000, so the picture is left out for its
    // size.
    QVERIFY(writePicture(pictureDir.filePath(QStringLiteral("小份凉菜.png")), 10, 1000, 1000));
    // No Chinese character in the name, so this picture is left out.
    QVERIFY(writePicture(pictureDir.filePath(QStringLiteral("english.png")), 11));
    // Not a picture. No upload test expects a line for it.
    QVERIFY(writeText(pictureDir.filePath(QStringLiteral("菜单说明.txt")), "menu\n"));

    manyPictures = work.filePath(QStringLiteral("many-pictures"));
    // Seeds 100 to 129, all different from the other pictures.
    for (int i = 0; i < LONG_UPLOAD_PICTURES; ++i)
        QVERIFY(writePicture(QDir(manyPictures).filePath(QStringLiteral("菜%1.png").arg(i)), 100 + i));

    // The tool the other tools take their remembered account from.
    loggedInTool = makeTool(QStringLiteral("logged-in"), false);
    // loggedInTool gets the default config and no account yet.
    QVERIFY(!loggedInTool.isEmpty());
    // Runs before every test; every withAccount copy depends on it. A failure shows the tool's
    // standard error.
    const ToolResult login = runTool(loggedInTool, {QStringLiteral("login"), DEMO_USER},
                                     DEMO_PASSWORD.toUtf8() + '\n', serverPort);
    QVERIFY2(login.exitCode == 0, qPrintable(login.err));
}

void TestCommandLine::cleanupTestCase()
{
    // Both servers are stopped here; QTemporaryDir removes their data with the rest.
    stopProcess(server, START_MS);
    stopProcess(slowServer, START_MS);
}

void TestCommandLine::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected"); // lines standard output must hold

    // Lines --help must print. The last one describes exit code 4.
    const QStringList help{QStringLiteral("  zamtu-batch login 用户名"), QStringLiteral("  zamtu-batch upload 图片目录"),
                           QStringLiteral("  zamtu-batch download 下载编号 下载目录"),
                           QStringLiteral("  4  站点拒绝请求或无法连接，或代理需要认证")};
    // The whole of --version's output.
    const QStringList version{QStringLiteral("zamtu-batch ") + VERSION};
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << help;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << help;
    // --help after a command still prints the help and exits 0.
    QTest::newRow("help wins over a command") << QStringList{QStringLiteral("upload"), QStringLiteral("--help")} << help;
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << version;
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << version;
}

void TestCommandLine::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);

    // No server port is passed.
    const ToolResult result = runTool(loggedInTool, arguments);
    QVERIFY(result.ended);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    // Nothing may go to standard error.
    QCOMPARE(result.err, QString());
    for (const QString &line : expected)
        QVERIFY2(result.out.contains(line), qPrintable(result.out.join(QLatin1Char('\n'))));
    // A single expected line is the version, so the whole output must be exactly that line.
    if (expected.size() == 1)
        QCOMPARE(result.out, expected);
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message"); // the first line of standard error
    QTest::addColumn<bool>("withUsage");  // the usage lines follow it

    // A folder that does not exist.
    const QString missing = work.filePath(QStringLiteral("no-such-folder"));
    // An existing file named where a folder is expected.
    const QString file = work.filePath(QStringLiteral("pictures/菜单说明.txt"));
    const QString folder = work.filePath(QStringLiteral("pictures"));
    const QByteArray none;
    const QString program = QStringLiteral("zamtu-batch：");
    const QString login = QStringLiteral("（zamtu-batch login 用户名）");
    const QString upload = QStringLiteral("（zamtu-batch upload 图片目录）");
    const QString download = QStringLiteral("（zamtu-batch download 下载编号 下载目录）");

    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << none
                                    << program + QStringLiteral("未知选项：--bogus") << true;
    QTest::newRow("unknown option after a command")
        << QStringList{QStringLiteral("upload"), QStringLiteral("-x"), folder} << none
        << program + QStringLiteral("未知选项：-x") << true;
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << none
                                     << program + QStringLiteral("未知命令：frobnicate") << true;
    // "--" ends the options, and no command follows it.
    QTest::newRow("no command") << QStringList{QStringLiteral("--")} << none << program + QStringLiteral("缺少命令")
                                << true;
    QTest::newRow("login without user") << QStringList{QStringLiteral("login")} << none
                                        << program + QStringLiteral("缺少参数：用户名") + login << true;
    QTest::newRow("login with two users") << QStringList{QStringLiteral("login"), DEMO_USER, QStringLiteral("other")}
                                          << none << program + QStringLiteral("多余的参数：other") + login << true;
    QTest::newRow("upload without folder") << QStringList{QStringLiteral("upload")} << none
                                           << program + QStringLiteral("缺少参数：图片目录") + upload << true;
    // The second, extra folder is named in the message.
    QTest::newRow("upload with two folders") << QStringList{QStringLiteral("upload"), folder, folder} << none
                                             << program + QStringLiteral("多余的参数：") + folder + upload << true;
    // Both missing arguments are named in one message.
    QTest::newRow("download without anything") << QStringList{QStringLiteral("download")} << none
                                               << program + QStringLiteral("缺少参数：下载编号 下载目录") + download
                                               << true;
    QTest::newRow("download without folder") << QStringList{QStringLiteral("download"), DEMO_NUMBER} << none
                                             << program + QStringLiteral("缺少参数：下载目录") + download << true;
    QTest::newRow("download with one too many")
        << QStringList{QStringLiteral("download"), DEMO_NUMBER, folder, QStringLiteral("extra")} << none
        << program + QStringLiteral("多余的参数：extra") + download << true;
    // From here on, folder problems give a single message line with no usage.
    QTest::newRow("upload folder missing") << QStringList{QStringLiteral("upload"), missing} << none
                                           << QStringLiteral("上传目录不存在：") + missing << false;
    QTest::newRow("upload folder is a file") << QStringList{QStringLiteral("upload"), file} << none
                                             << QStringLiteral("上传目录不存在：") + file << false;
    // An empty path argument gives the message ending right at its colon.
    QTest::newRow("upload folder empty") << QStringList{QStringLiteral("upload"), QString()} << none
                                         << QStringLiteral("上传目录不存在：") << false;
    QTest::newRow("download folder missing") << QStringList{QStringLiteral("download"), DEMO_NUMBER, missing} << none
                                             << QStringLiteral("下载目录不存在：") + missing << false;
    QTest::newRow("download folder is a file") << QStringList{QStringLiteral("download"), DEMO_NUMBER, file} << none
                                               << QStringLiteral("下载目录不存在：") + file << false;
    // No input: runTool closes standard input at once, so no password can be read.
    QTest::newRow("login without any input") << QStringList{QStringLiteral("login"), DEMO_USER} << none
                                             << QStringLiteral("没有读到密码") << false;
}

void TestCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    QFETCH(bool, withUsage);

    // A tool that could log in and run: only the command line stops it.
    const ToolResult result = runTool(loggedInTool, arguments, input, serverPort);
    // Each row ends on its own, with exit code 2 and nothing on standard output.
    QVERIFY(result.ended);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QStringList());
    // Blank lines are dropped, so the usage header is the second entry.
    const QStringList err = result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!err.isEmpty());
    QCOMPARE(err.first(), message);
    if (withUsage) {
        // "用法：" follows the message directly, and the usage lines include the download one.
        QCOMPARE(err.at(1), QStringLiteral("用法："));
        QVERIFY2(err.contains(QStringLiteral("  zamtu-batch download 下载编号 下载目录")), qPrintable(result.err));
    } else {
        // Rows without usage leave only the message.
        QVERIFY2(err.size() == 1, qPrintable(result.err));
    }
}

void TestCommandLine::noRememberedAccount_data()
{
    QTest::addColumn<QStringList>("arguments");
    // An upload of the shared pictures folder.
    QTest::newRow("upload") << QStringList{QStringLiteral("upload"), pictures};
    // A download into the work folder.
    QTest::newRow("download") << QStringList{QStringLiteral("download"), DEMO_NUMBER, work.path()};
}

void TestCommandLine::noRememberedAccount()
{
    QFETCH(QStringList, arguments);

    // No data folder is copied, so nothing is remembered.
    const QString tool = makeTool(QStringLiteral("no-account"), false);
    QVERIFY(!tool.isEmpty());
    const ToolResult result = runTool(tool, arguments, QByteArray(), serverPort);
    QVERIFY(result.ended);
    // Exit code 3, with the exact message and a newline as its only output.
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err, NO_ACCOUNT + QLatin1Char('\n'));
}

void TestCommandLine::unusableDatabaseEndsWithItsOwnCodeAndStaysAsItWas_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("why");

    // The reason shown for a file that is not a usable SQLite database.
    const QString damaged = QStringLiteral("文件已损坏或不是数据库");
    // The reason shown for a database whose user_version is higher than the tool's.
    const QString newer = QStringLiteral("由较新版本的程序创建，请使用新版本");
    QTest::newRow("upload, text") << QStringList{QStringLiteral("upload"), pictures} << QStringLiteral("text")
                                  << damaged;
    QTest::newRow("download, half a database")
        << QStringList{QStringLiteral("download"), DEMO_NUMBER, work.path()} << QStringLiteral("half") << damaged;
    QTest::newRow("login, newer") << QStringList{QStringLiteral("login"), DEMO_USER} << QStringLiteral("newer")
                                  << newer;
    QTest::newRow("upload, newer") << QStringList{QStringLiteral("upload"), pictures} << QStringLiteral("newer")
                                   << newer;
}

void TestCommandLine::unusableDatabaseEndsWithItsOwnCodeAndStaysAsItWas()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, damage);
    QFETCH(QString, why);

    const QString tool = makeTool(QStringLiteral("unusable-database"), true);
    QVERIFY(!tool.isEmpty());
    const QString file = QDir(tool).filePath(QStringLiteral("data/zam.dat"));
    // The database is overwritten with plain text.
    if (damage == QLatin1String("text")) {
        QVERIFY(writeText(file, QStringLiteral("这不是数据库，只是几个字。\n").toUtf8()));
    } else if (damage == QLatin1String("half")) {
        QFile database(file);
        // The real database is cut to half its size.
        QVERIFY(database.resize(database.size() / 2));
    } else {
        // Any other damage value stamps version 99 into an intact file.
        QVERIFY(setUserVersion(file, 99));
    }
    // The bytes before the run. They are compared after both runs, so neither the command nor
    // --version may change the file.
    const QByteArray before = readFile(file);

    // A password on standard input is given to every row; the login row needs it.
    const ToolResult result = runTool(tool, arguments, DEMO_PASSWORD.toUtf8() + '\n', serverPort);
    QVERIFY(result.ended);
    // Exit code 6 for every kind of damage, and nothing on standard output.
    QCOMPARE(result.exitCode, 6);
    QCOMPARE(result.out, QStringList());
    // Exactly one line: a prefix, the file's path, and the reason in full-width parentheses.
    QCOMPARE(result.err, QStringLiteral("本地数据库无法使用：") + file + QStringLiteral("（") + why
                             + QStringLiteral("）\n"));
    QCOMPARE(readFile(file), before);

    // Asking for the version needs no database.
    const ToolResult version = runTool(tool, {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(readFile(file), before);
}

void TestCommandLine::loginRefused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    // A known user with a wrong password.
    QTest::newRow("wrong password") << DEMO_USER << QByteArray("wrong\n") << QStringLiteral("密码不正确");
    // The right password for a user the site does not know.
    QTest::newRow("no such account") << QStringLiteral("nobody") << QByteArray("zamtu2026\n")
                                     << QStringLiteral("账号不存在");
}

void TestCommandLine::loginRefused()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    // A copy with no remembered account, so an earlier login cannot hide a refused one.
    const QString tool = makeTool(QStringLiteral("refused"), false);
    QVERIFY(!tool.isEmpty());
    const ToolResult result = runTool(tool, {QStringLiteral("login"), user}, input, serverPort);
    QVERIFY(result.ended);
    // Exit code 3, with only the site's reason on standard error.
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err, message + QLatin1Char('\n'));
    // Nothing remembered: a run afterwards still has no account.
    QCOMPARE(queryDatabase(QDir(tool).filePath(QStringLiteral("data/zam.dat")),
                           QStringLiteral("SELECT username FROM user")),
             QList<QStringList>());
    // Still exit code 3, the code of noRememberedAccount.
    const ToolResult upload = runTool(tool, {QStringLiteral("upload"), pictures}, QByteArray(), serverPort);
    QCOMPARE(upload.exitCode, 3);
}

void TestCommandLine::loginReadsPasswordFromStandardInput_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");

    // Each row sends the password with a different line end, or none. Only the first line is
    // taken.
    QTest::newRow("line feed") << DEMO_USER << QByteArray("zamtu2026\n") << DEMO_PASSWORD;
    QTest::newRow("carriage return and line feed") << DEMO_USER << QByteArray("zamtu2026\r\n") << DEMO_PASSWORD;
    QTest::newRow("no line end") << DEMO_USER << QByteArray("zamtu2026") << DEMO_PASSWORD;
    // Text after the first line must not become part of the password.
    QTest::newRow("first line only") << DEMO_USER << QByteArray("zamtu2026\nsomething else\n") << DEMO_PASSWORD;
    // A non-ASCII account and password travel as UTF-8.
    QTest::newRow("Chinese account and password") << QStringLiteral("张三") << QStringLiteral("密码123\n").toUtf8()
                                                  << QStringLiteral("密码123");
}

void TestCommandLine::loginReadsPasswordFromStandardInput()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, input);
    QFETCH(QString, password);

    const QString tool = makeTool(QStringLiteral("login"), false);
    QVERIFY(!tool.isEmpty());
    // The main server's port serves as the proxy.
    const ToolResult result = runTool(tool, {QStringLiteral("login"), user}, input, serverPort);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);
    // One line on standard output naming the user, and nothing on standard error.
    QCOMPARE(result.out, QStringList{QStringLiteral("登录成功：") + user});
    QCOMPARE(result.err, QString());
    // Remembered as the login page remembers it: the user name in zam.dat, the
    // MD5 of the password in the keychain (the test's own) and nowhere in zam.dat.
    const QString database = QDir(tool).filePath(QStringLiteral("data/zam.dat"));
    // The password column reads as an empty string: NULL and empty look the same through
    // queryDatabase.
    const QList<QStringList> users = queryDatabase(database, QStringLiteral("SELECT username, password FROM user"));
    QCOMPARE(users, (QList<QStringList>{{user, QString()}}));
    // The keychain entry is keyed by the domain, a space and the user, and holds the hex MD5 of
    // the password.
    QCOMPARE(keychainEntry(QStringLiteral("http://www.zamtu.test ") + user), md5Of(password));
    // The digest's bytes appear in no file of the database.
    QVERIFY(!databaseFilesHold(database, md5Of(password).toLatin1()));
}

void TestCommandLine::loginWithoutKeychainKeepsDigestInPrivateDatabase()
{
    const QString tool = makeTool(QStringLiteral("no-keychain"), false);
    QVERIFY(!tool.isEmpty());
    const QString pictures = work.filePath(QStringLiteral("no-keychain-pictures"));
    QVERIFY(QDir().mkpath(pictures));
    // A session bus where none listens: no keychain answers.
    extraEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                            QStringLiteral("unix:path=") + work.filePath(QStringLiteral("no-bus")));
    // Both runs happen before the environment is cleared, so the upload finds no keychain either.
    const ToolResult login = runTool(tool, {QStringLiteral("login"), DEMO_USER}, DEMO_PASSWORD.toUtf8() + '\n', serverPort);
    const ToolResult upload = runTool(tool, {QStringLiteral("upload"), pictures}, QByteArray(), serverPort);
    extraEnvironment.clear();

    QVERIFY(login.ended);
    QCOMPARE(login.exitCode, 0);
    // Login succeeds and tells about the keychain exactly once, with nothing else on standard
    // error.
    QCOMPARE(login.err, KEYCHAIN_UNAVAILABLE + QLatin1Char('\n'));
    const QString database = QDir(tool).filePath(QStringLiteral("data/zam.dat"));
    // Without a keychain, the database's password column holds the MD5 of the password.
    QCOMPARE(queryDatabase(database, QStringLiteral("SELECT username, password FROM user")),
             (QList<QStringList>{{DEMO_USER, md5Of(DEMO_PASSWORD)}}));
    // Only its owner may read what the keychain would have kept.
    struct stat folder = {};
    // Mode bits are masked with 0777: the folder must be 0700 and the file 0600.
    struct stat file = {};
    QCOMPARE(stat(QFile::encodeName(QDir(tool).filePath(QStringLiteral("data"))).constData(), &folder), 0);
    QCOMPARE(stat(QFile::encodeName(database).constData(), &file), 0);
    QCOMPARE(int(folder.st_mode & 0777), 0700);
    QCOMPARE(int(file.st_mode & 0777), 0600);
    // The next command logs in with the digest from the database, and tells once again.
    QVERIFY(upload.ended);
    // The upload logs in from the database digest and succeeds.
    QCOMPARE(upload.exitCode, 0);
    // The upload gives the notice exactly once too.
    QCOMPARE(upload.err.count(KEYCHAIN_UNAVAILABLE), 1);
}

void TestCommandLine::uploadNewThenExistingPictures()
{
    const QString tool = makeTool(QStringLiteral("upload"), true);
    QVERIFY(!tool.isEmpty());
    QStringList uploaded;
    QStringList existing;
    QStringList registeredBefore;
    QMap<QString, QString> md5ByName;
    for (const QString &picture : selectedPictures) {
        // The absolute path, as the tool prints it.
        const QString path = QFileInfo(QDir(pictures).filePath(picture)).absoluteFilePath();
        QString shown = path;
        // A tab in a name is printed as backslash-t, so the name stays one field on one line.
        shown.replace(QLatin1Char('\t'), QLatin1String("\\t")); // one line per picture, one tab between fields
        uploaded.append(QStringLiteral("上传成功\t") + shown);
        existing.append(QStringLiteral("已经存在\t") + shown);
        registeredBefore.append(QStringLiteral("已登记\t") + shown);
        // Keyed by file name, since the site registers each picture under its name.
        md5ByName.insert(QFileInfo(path).fileName(), md5Hex(readFile(path)));
    }
    // The picture files left out are told too, each with its reason.
    const QStringList leftOut{
        QStringLiteral("未选中\t") + QDir(pictures).absoluteFilePath(QStringLiteral("小份凉菜.png"))
            + QStringLiteral("\t宽高和不大于2000"),
        QStringLiteral("未选中\t") + QDir(pictures).absoluteFilePath(QStringLiteral("english.png"))
            + QStringLiteral("\t文件名不含中文")};
    // The two left-out pictures are listed in every run, whatever happens to the others.
    uploaded += leftOut;
    existing += leftOut;
    registeredBefore += leftOut;

    const ToolResult first = runTool(tool, {QStringLiteral("upload"), pictures}, QByteArray(), serverPort);
    QVERIFY(first.ended);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(sorted(first.pictureLines()), sorted(uploaded));
    // Three pictures, all uploaded; the time at the end varies, so only the start is compared.
    QVERIFY2(first.summary().startsWith(QStringLiteral("上传完毕：总图片 3，已经存在 0，上传失败 0，上传成功 3，")),
             qPrintable(first.summary()));
    // Standard error is no terminal here: progress comes as whole lines, the last one final.
    QVERIFY2(!first.err.contains(QLatin1Char('\r')), qPrintable(first.err));
    // The last progress line counts all three as done.
    QVERIFY2(first.err.endsWith(QStringLiteral("已完成 3/3\n")), qPrintable(first.err));

    // Each registered once, for the remembered account, under its own name.
    QStringList registrations;
    // Lists every registration of the main server. Tests run in declaration order, and no earlier
    // one registers a picture there.
    QVERIFY(serverCommand(serverData, {QStringLiteral("list-registrations")}, &registrations));
    QMap<QString, QString> registered;
    for (const QString &line : registrations) {
        // The fields are user, MD5, name, then time. A name may hold a tab, as 红烧\t鱼块.png does, so
        // the middle fields are joined back together.
        QStringList fields = line.split(QLatin1Char('\t'));
        // At least four fields must be present.
        QVERIFY2(fields.size() >= 4, qPrintable(line));
        QCOMPARE(fields.takeFirst(), DEMO_USER);
        const QString md5 = fields.takeFirst();
        fields.removeLast(); // the time
        const QString name = fields.join(QLatin1Char('\t'));
        // Registered once: a second entry for the same name fails the check.
        QVERIFY2(!registered.contains(name), qPrintable(name));
        registered.insert(name, md5);
    }
    // Exactly these names, each with the MD5 of its file.
    QCOMPARE(registered, md5ByName);

    // Unchanged and registered by this account: nobody is asked again.
    const ToolResult second = runTool(tool, {QStringLiteral("upload"), pictures}, QByteArray(), serverPort);
    QVERIFY(second.ended);
    QCOMPARE(second.exitCode, 0);
    // Every selected picture shows 已登记.
    QCOMPARE(sorted(second.pictureLines()), sorted(registeredBefore));
    // The summary counts three as 已登记 and two as 未选中, with none uploaded.
    QVERIFY2(second.summary().startsWith(
                 QStringLiteral("上传完毕：总图片 3，已经存在 0，上传失败 0，上传成功 0，已登记 3，未选中 2，用时 ")),
             qPrintable(second.summary()));

    // Rechecked: each is asked about, and found stored.
    const ToolResult third =
        runTool(tool, {QStringLiteral("upload"), QStringLiteral("--recheck"), pictures}, QByteArray(), serverPort);
    QVERIFY(third.ended);
    // --recheck still succeeds.
    QCOMPARE(third.exitCode, 0);
    // Each selected picture is now found already stored.
    QCOMPARE(sorted(third.pictureLines()), sorted(existing));
    QVERIFY2(third.summary().startsWith(QStringLiteral("上传完毕：总图片 3，已经存在 3，上传失败 0，上传成功 0，")),
             qPrintable(third.summary()));
    QVERIFY(serverCommand(serverData, {QStringLiteral("list-registrations")}, &registrations));
    // The recheck added no registration; there are still three.
    QCOMPARE(registrations.size(), 3);
}

void TestCommandLine::dryRunSendsNothingAndChangesNothing()
{
    // Every request, to the site or through the proxy, would come here.
    TestHttpServer site;
    // The domain is this server's URL, and the same port is given as the proxy, so any request of
    // the dry run reaches it.
    const QString tool = makeTool(QStringLiteral("dry-run"), true,
                                  QStringLiteral("[Server]\ndomain=%1\n").arg(site.baseUrl()).toUtf8());
    QVERIFY(!tool.isEmpty());
    // The report is written even by a dry run.
    const QString report = QDir(tool).filePath(QStringLiteral("report.csv"));

    // --dry-run comes with --report before the folder.
    const ToolResult result = runTool(
        tool, {QStringLiteral("upload"), QStringLiteral("--dry-run"), QStringLiteral("--report"), report, pictures},
        QByteArray(), site.port());
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);
    QStringList expected;
    for (const QString &picture : std::as_const(selectedPictures)) {
        QString shown = QFileInfo(QDir(pictures).filePath(picture)).absoluteFilePath();
        shown.replace(QLatin1Char('\t'), QLatin1String("\\t"));
        // 将上传, "would upload", for each selected picture.
        expected.append(QStringLiteral("将上传\t") + shown);
    }
    expected.append(QStringLiteral("未选中\t") + QDir(pictures).absoluteFilePath(QStringLiteral("小份凉菜.png"))
                    + QStringLiteral("\t宽高和不大于2000"));
    expected.append(QStringLiteral("未选中\t") + QDir(pictures).absoluteFilePath(QStringLiteral("english.png"))
                    + QStringLiteral("\t文件名不含中文"));
    QCOMPARE(sorted(result.pictureLines()), sorted(expected));
    // The dry run's own summary: three would be uploaded, two left out.
    QVERIFY2(result.summary().startsWith(QStringLiteral("试运行完毕：将上传 3，已登记 0，未选中 2，用时 ")),
             qPrintable(result.summary()));
    // The report holds all five rows with the same statuses as the lines.
    QCOMPARE(sorted(reportStatuses(report)), sorted({QStringLiteral("将上传"), QStringLiteral("将上传"),
                                                     QStringLiteral("将上传"), QStringLiteral("未选中"),
                                                     QStringLiteral("未选中")}));
    QTest::qWait(100); // time for a stray request to arrive
    // No request reached the server.
    QCOMPARE(site.requestCount(), 0);
    const QString database = QDir(tool).filePath(QStringLiteral("data/zam.dat"));
    // The image, journal and registered tables stay empty: a dry run writes nothing to the
    // database.
    for (const char *table : {"image", "journal", "registered"})
        QCOMPARE(queryDatabase(database, QStringLiteral("SELECT * FROM ") + QLatin1String(table)), QList<QStringList>());
}

void TestCommandLine::picturesNoPathReachesOrTooLargeAreLeftOutAndNeverSent_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("upload") << false;
    QTest::newRow("dry run") << true;
}

void TestCommandLine::picturesNoPathReachesOrTooLargeAreLeftOutAndNeverSent()
{
#ifdef Q_OS_UNIX
    // true runs --dry-run against a server that must see nothing.
    QFETCH(bool, dryRun);
    const QString folder = newFolder(QStringLiteral("odd"));
    QVERIFY(!folder.isEmpty());
    // The folder and its byte-named entries are removed when the function returns, even after a
    // failed check.
    const auto removeFolder = qScopeGuard([&folder] { removeNativeTree(folder); });
    // Pictures the rules would take, were it not for their names or size.
    const QByteArray png = pngBytes(1500, 600);
    // The name starts with bytes that are not valid UTF-8. The tag appended after the PNG makes
    // every file's bytes, and so its MD5, differ.
    QVERIFY(writeNativeFile(folder, "\xff\xfe图.png", png + "name"));
    // A Latin-1 é, which is not valid UTF-8 either.
    QVERIFY(writeNativeFile(folder, "caf\xe9.png", png + "Latin-1"));
    // The invalid byte is in a folder name, so the picture below it is unreachable by any valid
    // path.
    QVERIFY(writeNativeFile(folder, "旧\xff/菜.png", png + "folder"));
    // A valid name and a valid picture.
    const QString large = writeFile(QDir(folder).filePath(QStringLiteral("巨图.png")), png + "large");
    // One byte over MAX_PICTURE_BYTES, so only the size rule excludes this file.
    QVERIFY(QFile::resize(large, MAX_PICTURE_BYTES + 1));
    const QByteArray ordinary = png + "ordinary";
    // The only picture that should be taken.
    const QString taken = writeFile(QDir(folder).filePath(QStringLiteral("红烧肉.png")), ordinary);

    // A stand-in of its own, whose log and registrations are this run's
    // alone; a dry run's requests, should there be any, would come to site.
    const QString standInData = newFolder(QStringLiteral("odd-server"));
    // This run's requests alone go to this log.
    const QString standInLog = QDir(standInData).filePath(QStringLiteral("requests.log"));
    QProcess standIn;
    quint16 standInPort = 0;
    // The server gets the demo account, which the copied login needs.
    QVERIFY(serverCommand(standInData, {QStringLiteral("seed-demo")}));
    QVERIFY(startServer(standIn, standInData, {QStringLiteral("--request-log"), standInLog}, standInPort));
    // The server is stopped when the function returns, however it returns.
    const auto stopStandIn = qScopeGuard([&standIn] { stopProcess(standIn, START_MS); });
    TestHttpServer site;
    // A dry run points its domain at the silent server; a real run keeps the default config and
    // uses its own server as the proxy.
    const QString tool = dryRun ? makeTool(QStringLiteral("odd-dry-run"), true,
                                           QStringLiteral("[Server]\ndomain=%1\n").arg(site.baseUrl()).toUtf8())
                                : makeTool(QStringLiteral("odd"), true);
    QVERIFY(!tool.isEmpty());
    QStringList arguments{QStringLiteral("upload"), folder};
    if (dryRun)
        arguments.insert(1, QStringLiteral("--dry-run"));
    // The proxy is the silent server for a dry run and this test's own server otherwise.
    const ToolResult result = runTool(tool, arguments, QByteArray(), dryRun ? site.port() : standInPort);

    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 0);
    // Paths are printed joined with a slash to the folder as given.
    const QString leftOut = QStringLiteral("未选中\t") + folder + QLatin1Char('/');
    // Invalid bytes are shown as \xFF-style escapes with upper-case hex, and each excluded file
    // has its reason.
    QStringList expected{leftOut + QStringLiteral("\\xFF\\xFE图.png\t文件名编码无效"),
                         leftOut + QStringLiteral("caf\\xE9.png\t文件名编码无效"),
                         leftOut + QStringLiteral("旧\\xFF/菜.png\t文件名编码无效"),
                         leftOut + QStringLiteral("巨图.png\t大于100MB"),
                         (dryRun ? QStringLiteral("将上传\t") : QStringLiteral("上传成功\t")) + taken};
    // The four excluded files and the taken one.
    QCOMPARE(sorted(result.pictureLines()), sorted(expected));
    // Four left out, one uploaded or to be uploaded.
    const QString summary = dryRun ? QStringLiteral("试运行完毕：将上传 1，已登记 0，未选中 4，用时 ")
                                   : QStringLiteral("上传完毕：总图片 1，已经存在 0，上传失败 0，上传成功 1，未选中 4，用时 ");
    QVERIFY2(result.summary().startsWith(summary), qPrintable(result.summary()));

    if (dryRun) {
        QTest::qWait(100); // time for a stray request to arrive
        // Nothing reached the silent server.
        QCOMPARE(site.requestCount(), 0);
        return;
    }
    // One picture asked about, sent and registered: nothing of the others went out.
    const QStringList requests = lines(readFile(standInLog));
    // Keys the picture host was asked about, query strings removed.
    QStringList probed;
    int sent = 0;
    for (const QString &request : requests) {
        // Space-separated fields: method, host, target, status. value() gives an empty string for
        // a missing field.
        const QStringList fields = request.split(QLatin1Char(' '));
        // Every request to the picture host is a probe, whether or not it carries a query string.
        if (fields.value(1) == QLatin1String("img.zamtu.test"))
            probed.append(fields.value(2).section(QLatin1Char('?'), 0, 0));
        else if (fields.value(0) == QLatin1String("POST") && fields.value(1) != QLatin1String("www.zamtu.test"))
            ++sent; // to the bucket
    }
    // Exactly one probe, for the ordinary picture's key.
    QCOMPARE(probed, QStringList{QLatin1Char('/') + md5Hex(ordinary)});
    // Exactly one POST to a host other than the site, so one upload to the bucket.
    QCOMPARE(sent, 1);
    QStringList registrations;
    QVERIFY(serverCommand(standInData, {QStringLiteral("list-registrations")}, &registrations));
    // One registration, by the demo user, for the MD5 of 红烧肉.png under that name.
    QCOMPARE(registrations.size(), 1);
    QVERIFY2(registrations.first().startsWith(DEMO_USER + QLatin1Char('\t') + md5Hex(ordinary)
                                              + QStringLiteral("\t红烧肉.png\t")),
             qPrintable(registrations.first()));
#else
    QSKIP("file names are bytes on Unix alone");
#endif
}

void TestCommandLine::download_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("pictureLines");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("files");

    // Three fetched, two rows with nothing to download. The folder must hold the number's .xls
    // file and the three pictures.
    QTest::newRow("every picture") << DEMO_NUMBER << 0
                                   << QStringList{QStringLiteral("下载成功\t凉菜/拍黄瓜"),
                                                  QStringLiteral("下载成功\t凉菜/夫妻肺片"),
                                                  QStringLiteral("下载成功\t热菜/红烧肉")}
                                   << QStringLiteral("下载完毕：成功 3，失败 0，无需下载 2，")
                                   << QStringList{DEMO_NUMBER + QStringLiteral(".xls"), QStringLiteral("凉菜/夫妻肺片.jpg"),
                                                  QStringLiteral("凉菜/拍黄瓜.jpg"), QStringLiteral("热菜/红烧肉.jpg")};
    // A slash in a name is saved as its full-width look-alike; ".." can be no name.
    QTest::newRow("a picture missing, a name unsafe")
        << MISSING_NUMBER << 1
        << QStringList{QStringLiteral("下载成功\t凉菜/拍黄瓜"), QStringLiteral("下载失败\t热菜/缺图\tHTTP 404"),
                       QStringLiteral("下载成功\t凉菜/..／逃逸"), QStringLiteral("下载失败\t凉菜/..\t名称不安全")}
        << QStringLiteral("下载完毕：成功 2，失败 2，无需下载 1，")
        << QStringList{MISSING_NUMBER + QStringLiteral(".xls"), QStringLiteral("凉菜/拍黄瓜.jpg"),
                       QStringLiteral("凉菜/..／逃逸.jpg")};
}

void TestCommandLine::download()
{
    QFETCH(QString, number);
    QFETCH(int, exitCode);
    QFETCH(QStringList, pictureLines);
    QFETCH(QString, summary);
    QFETCH(QStringList, files);

    const QString folder = newFolder(QStringLiteral("download"));
    QVERIFY(!folder.isEmpty());
    // loggedInTool downloads into a new folder through the main server.
    const ToolResult result = runTool(loggedInTool, {QStringLiteral("download"), number, folder}, QByteArray(),
                                      serverPort);
    QVERIFY(result.ended);
    // Exit code 0 when all rows succeed, 1 when some row fails.
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(sorted(result.pictureLines()), sorted(pictureLines));
    // Summaries end with a time, so only their start is compared.
    QVERIFY2(result.summary().startsWith(summary), qPrintable(result.summary()));

    // Only complete pictures, each one the bucket holds, and no part file.
    QCOMPARE(filesUnder(folder), sorted(files));
    // Every object in the main server's bucket, by key.
    QStringList stored;
    // Every .jpg in the folder has an MD5 the bucket holds, so no changed or half-written bytes
    // were kept.
    QVERIFY(serverCommand(serverData, {QStringLiteral("list-objects")}, &stored));
    for (const QString &file : files) {
        if (file.endsWith(QLatin1String(".jpg")))
            QVERIFY2(stored.contains(md5Hex(readFile(QDir(folder).filePath(file)))), qPrintable(file));
    }
}

// Run again into the same folder, a download takes up where the last one
// left: pictures there intact are not fetched, cut short or edited ones are,
// and two pictures of one name each keep the file they got the first time.
void TestCommandLine::downloadAgainFetchesOnlyPicturesNotThereIntact()
{
    // A row of the number and the file it must land in.
    struct Picture
    {
        QString row;  // category<TAB>name, as the number lists it
        QString file; // where the picture lands
    };
    // The last two rows share category and name; the second must land in "鱼香肉丝 (2)".
    const QList<Picture> pictures{{QStringLiteral("凉菜\t葱油拌面"), QStringLiteral("凉菜/葱油拌面")},
                                  {QStringLiteral("凉菜\t口水鸡"), QStringLiteral("凉菜/口水鸡")},
                                  {QStringLiteral("热菜\t宫保鸡丁"), QStringLiteral("热菜/宫保鸡丁")},
                                  {QStringLiteral("热菜\t鱼香肉丝"), QStringLiteral("热菜/鱼香肉丝")},
                                  {QStringLiteral("热菜\t鱼香肉丝"), QStringLiteral("热菜/鱼香肉丝 (2)")}};
    QList<QByteArray> bytes;
    QStringList keys;
    QStringList rows;
    // The number's .xls file is expected beside the pictures.
    QStringList files{RESUME_NUMBER + QStringLiteral(".xls")};
    for (int i = 0; i < pictures.size(); ++i) {
        // Seeds 4000 to 4004, so all five pictures differ.
        bytes.append(jpegPicture(4000 + i));
        // Stored in the main server's bucket under its MD5.
        keys.append(putObject(bytes.last()));
        QVERIFY(!keys.last().isEmpty());
        rows.append(pictures.at(i).row + QLatin1Char('\t') + keys.last());
        files.append(pictures.at(i).file + QStringLiteral(".jpg"));
    }
    rows.append(QStringLiteral("主食\t米饭\tMIAN")); // no picture to fetch
    QVERIFY(createNumber(serverData, RESUME_NUMBER, rows));
    const QString folder = newFolder(QStringLiteral("again"));
    QVERIFY(!folder.isEmpty());
    // The expected path of row i's picture.
    const auto pathOf = [&](int i) { return QDir(folder).filePath(pictures.at(i).file + QStringLiteral(".jpg")); };
    // The lines expected for the given rows with one status, for example ("下载成功", {1, 4}).
    const auto linesWith = [&](const QString &status, const QList<int> &indexes) {
        QStringList shown;
        for (int i : indexes)
            shown.append(status + QLatin1Char('\t') + pictures.at(i).file);
        return shown;
    };
    // What differs from every picture byte for byte in its place, and nothing else there (no part file either).
    const auto folderProblem = [&] {
        // Files present now, relative and sorted.
        const QStringList found = filesUnder(folder);
        // Wrong set of files: the whole listing is returned.
        if (found != sorted(files))
            return found.join(QLatin1Char(' '));
        // Otherwise the first picture whose bytes differ from what was stored is named; an empty
        // result means all is well.
        for (int i = 0; i < pictures.size(); ++i) {
            if (readFile(pathOf(i)) != bytes.at(i))
                return pictures.at(i).file;
        }
        return QString();
    };
    // All five rows by index.
    const QList<int> all{0, 1, 2, 3, 4};

    // The log position before each run, so each check sees only that run's fetches.
    qsizetype logEnd = requestLogEnd();
    const ToolResult first = runTool(loggedInTool, {QStringLiteral("download"), RESUME_NUMBER, folder}, QByteArray(),
                                     serverPort);
    QVERIFY(first.ended);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(sorted(first.pictureLines()), sorted(linesWith(QStringLiteral("下载成功"), all)));
    // Each key fetched exactly once, the same-named pair included.
    QCOMPARE(picturesFetchedSince(logEnd), sorted(keys));
    QVERIFY2(folderProblem().isEmpty(), qPrintable(folderProblem()));

    // Everything there: not one picture asked for.
    logEnd = requestLogEnd();
    const ToolResult second = runTool(loggedInTool, {QStringLiteral("download"), RESUME_NUMBER, folder}, QByteArray(),
                                      serverPort);
    QVERIFY(second.ended);
    QCOMPARE(second.exitCode, 0);
    // Every row reported as 本地已有, already there.
    QCOMPARE(sorted(second.pictureLines()), sorted(linesWith(QStringLiteral("本地已有"), all)));
    // The MIAN row still counts as nothing to download.
    QVERIFY2(second.summary().startsWith(QStringLiteral("下载完毕：成功 0，失败 0，无需下载 1，本地已有 5，用时 ")),
             qPrintable(second.summary()));
    // Not one picture fetched.
    QCOMPARE(picturesFetchedSince(logEnd), QStringList());
    QVERIFY2(folderProblem().isEmpty(), qPrintable(folderProblem()));

    // One cut short, one edited in place (the same size): exactly those two fetched again.
    {
        QFile cut(pathOf(1));
        // Cut to half its size.
        QVERIFY(cut.resize(cut.size() / 2));
        // This file is "鱼香肉丝 (2)": the edit must be found although the size is unchanged.
        QFile edited(pathOf(4));
        QVERIFY(edited.open(QIODevice::ReadWrite));
        QVERIFY(edited.seek(edited.size() / 2));
        // Six bytes in the middle are overwritten, so the file keeps its length.
        QCOMPARE(edited.write("edited"), qint64(6));
    }
    // The edit really changed the file's bytes.
    QVERIFY(readFile(pathOf(4)) != bytes.at(4));
    logEnd = requestLogEnd();
    const ToolResult third = runTool(loggedInTool, {QStringLiteral("download"), RESUME_NUMBER, folder}, QByteArray(),
                                     serverPort);
    QVERIFY(third.ended);
    QCOMPARE(third.exitCode, 0);
    // Rows 1 and 4 fetched again, the other three already there.
    QCOMPARE(sorted(third.pictureLines()), sorted(linesWith(QStringLiteral("下载成功"), {1, 4})
                                                  + linesWith(QStringLiteral("本地已有"), {0, 2, 3})));
    QVERIFY2(third.summary().startsWith(QStringLiteral("下载完毕：成功 2，失败 0，无需下载 1，本地已有 3，用时 ")),
             qPrintable(third.summary()));
    // Exactly the two damaged pictures' keys were fetched.
    QCOMPARE(picturesFetchedSince(logEnd), sorted({keys.at(1), keys.at(4)}));
    // After the run every file again matches its stored bytes.
    QVERIFY2(folderProblem().isEmpty(), qPrintable(folderProblem()));
}

void TestCommandLine::pictureNotMatchingItsKeyIsNotKept_data()
{
    QTest::addColumn<QByteArray>("earlier"); // the file at the row's path before the run; null: none

    QTest::newRow("nothing there before") << QByteArray();
    // Bytes from a seed no key names.
    QTest::newRow("an earlier file there") << jpegPicture(5003);
}

// The bucket serves bytes whose MD5 is not the row's key: the row fails,
// without a second try, and the path keeps what it held before.
void TestCommandLine::pictureNotMatchingItsKeyIsNotKept()
{
    QFETCH(QByteArray, earlier);

    // A picture stored under its own MD5.
    const QByteArray good = jpegPicture(5001);
    const QString goodKey = putObject(good);
    // Under the key of one picture, the bytes of another.
    const QString badKey = putObject(jpegPicture(5002), md5Hex(jpegPicture(5000)));
    QVERIFY(!goodKey.isEmpty() && !badKey.isEmpty());
    // One good row and one mismatched row.
    QVERIFY(createNumber(serverData, MISMATCH_NUMBER,
                         {QStringLiteral("凉菜\t夫妻肺片\t") + goodKey, QStringLiteral("热菜\t水煮鱼\t") + badKey}));
    const QString folder = newFolder(QStringLiteral("mismatch"));
    QVERIFY(!folder.isEmpty());
    const QString badPath = QDir(folder).filePath(QStringLiteral("热菜/水煮鱼.jpg"));
    // The mismatched row's file is expected only when it existed before the run.
    QStringList files{MISMATCH_NUMBER + QStringLiteral(".xls"), QStringLiteral("凉菜/夫妻肺片.jpg")};
    if (!earlier.isNull()) {
        // writeText creates the 热菜 folder too.
        QVERIFY(writeText(badPath, earlier));
        files.append(QStringLiteral("热菜/水煮鱼.jpg"));
    }

    const qsizetype logEnd = requestLogEnd();
    const ToolResult result = runTool(loggedInTool, {QStringLiteral("download"), MISMATCH_NUMBER, folder},
                                      QByteArray(), serverPort);
    QVERIFY(result.ended);
    // One row failed, so exit code 1.
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(sorted(result.pictureLines()),
             sorted({QStringLiteral("下载成功\t凉菜/夫妻肺片"), QStringLiteral("下载失败\t热菜/水煮鱼\t内容与MD5不符")}));
    QVERIFY2(result.summary().startsWith(QStringLiteral("下载完毕：成功 1，失败 1，无需下载 0，用时 ")),
             qPrintable(result.summary()));
    QCOMPARE(picturesFetchedSince(logEnd), sorted({goodKey, badKey})); // each once: a mismatch is not tried again
    QCOMPARE(filesUnder(folder), sorted(files));
    // The good picture was saved intact.
    QCOMPARE(readFile(QDir(folder).filePath(QStringLiteral("凉菜/夫妻肺片.jpg"))), good);
    if (!earlier.isNull())
        QCOMPARE(readFile(badPath), earlier);
}

void TestCommandLine::numberRefused_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("summary");

    // An unknown number is refused with return code 1003, an expired one with 1004.
    QTest::newRow("unknown") << QStringLiteral("X20990000") << QStringLiteral("下载编号不存在")
                             << QStringLiteral("查询下载编号失败（返回码 1003）");
    QTest::newRow("expired") << EXPIRED_NUMBER << QStringLiteral("下载编号失效")
                             << QStringLiteral("查询下载编号失败（返回码 1004）");
}

void TestCommandLine::numberRefused()
{
    QFETCH(QString, number);
    QFETCH(QString, message);
    QFETCH(QString, summary);

    // A new, empty folder that must stay empty.
    const QString folder = newFolder(QStringLiteral("refused"));
    const ToolResult result = runTool(loggedInTool, {QStringLiteral("download"), number, folder}, QByteArray(),
                                      serverPort);
    QVERIFY(result.ended);
    // Exit code 4.
    QCOMPARE(result.exitCode, 4);
    // Standard output holds only the summary naming the return code.
    QCOMPARE(result.out, QStringList{summary});
    // The message is one whole line of standard error.
    QVERIFY2(result.err.split(QLatin1Char('\n')).contains(message), qPrintable(result.err));
    // Nothing was saved, not even the .xls file.
    QCOMPARE(filesUnder(folder), QStringList());
}

void TestCommandLine::siteUnreachable_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");

    // Login reads a password, so the site is the first thing it needs.
    QTest::newRow("login") << QStringList{QStringLiteral("login"), DEMO_USER} << QByteArray("zamtu2026\n");
    QTest::newRow("upload") << QStringList{QStringLiteral("upload"), pictures} << QByteArray();
    QTest::newRow("download") << QStringList{QStringLiteral("download"), DEMO_NUMBER, work.path()} << QByteArray();
}

void TestCommandLine::siteUnreachable()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);

    // A local port nobody listens on, and no proxy.
    QTcpServer closed;
    // Listening on any free local port reveals its number.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Closed again, so the port has no listener.
    closed.close();
    // The domain is that address, and runTool gets no proxy port, so the tool tries the port
    // directly.
    const QString tool = makeTool(QStringLiteral("unreachable"), true,
                                  QStringLiteral("[Server]\ndomain=http://127.0.0.1:%1\n").arg(port).toUtf8());
    QVERIFY(!tool.isEmpty());

    const ToolResult result = runTool(tool, arguments, input);
    QVERIFY(result.ended);
    // Exit code 4, with exactly the generic server error and nothing on standard output.
    QCOMPARE(result.exitCode, 4);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err, SERVER_ERROR + QLatin1Char('\n'));
}

void TestCommandLine::siteAnswers_data()
{
    QTest::addColumn<QString>("command");       // login, upload or download
    QTest::addColumn<ScriptedResponse>("login");
    QTest::addColumn<ScriptedResponse>("later"); // the registration (upload) or the number query (download)
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");       // written to standard error exactly once
    QTest::addColumn<QString>("summary");       // the last line of standard output, at its start
    QTest::addColumn<QStringList>("statuses");  // of the upload's pictures
    QTest::addColumn<bool>("holdLater");        // registrations after the first are answered only much later

    // A successful login reply with a token.
    const ScriptedResponse loggedIn = ScriptedResponse::ok("code=0000&token=t0ken");
    // A successful registration or query reply.
    const ScriptedResponse registered = ScriptedResponse::ok("code=0000");
    // code("8002") gives a 200 reply whose body is "code=8002".
    const auto code = [](const char *value) { return ScriptedResponse::ok(QByteArray("code=") + value); };
    const QString login = QStringLiteral("login");
    const QString upload = QStringLiteral("upload");
    const QString download = QStringLiteral("download");
    const QString numberFailed = QStringLiteral("查询下载编号失败（");

    // Login rows never reach a later request, so their later response is unused.
    QTest::newRow("login: new version needed") << login << code("8001") << registered << 4 << VERSION_ERROR
                                               << QString() << QStringList() << false;
    // An 8002 at login ends with exit code 3.
    QTest::newRow("login: token refused") << login << code("8002") << registered << 3 << TOKEN_ERROR << QString()
                                          << QStringList() << false;
    QTest::newRow("login: site failing") << login << code("9001") << registered << 4 << SERVER_ERROR << QString()
                                         << QStringList() << false;
    // An unknown code is shown with its number.
    QTest::newRow("login: unknown code") << login << code("7777") << registered << 4
                                         << QStringLiteral("登录失败（返回码 7777）") << QString() << QStringList() << false;
    QTest::newRow("login: HTTP 500") << login << ScriptedResponse::withStatus(500) << registered << 4 << SERVER_ERROR
                                     << QString() << QStringList() << false;
    QTest::newRow("login: connection dropped") << login << ScriptedResponse::dropped() << registered << 4
                                               << SERVER_ERROR << QString() << QStringList() << false;
    // The upload's login with the remembered password is refused with 1002: exit code 3, no run
    // and no report.
    QTest::newRow("upload: remembered password refused") << upload << code("1002") << registered << 3
                                                         << QStringLiteral("密码不正确") << QString() << QStringList() << false;
    // Both pictures uploaded and registered.
    QTest::newRow("upload: every picture registered") << upload << loggedIn << registered << 0 << QString()
                                                       << QStringLiteral("上传完毕：总图片 2，已经存在 0，上传失败 0，上传成功 2，")
                                                       << QStringList{QStringLiteral("上传成功"), QStringLiteral("上传成功")} << false;
    // The login is renewed once; the site refuses the new token too, so the
    // command stops its pictures (none failed) and tells of the lost login.
    QTest::newRow("upload: token lost during the run")
        << upload << loggedIn << code("8002") << 3 << TOKEN_ERROR
        << QStringLiteral("上传已停止：总图片 2，已经存在 0，上传失败 0，上传成功 0，")
        << QStringList{QStringLiteral("已停止"), QStringLiteral("已停止")} << false;
    // The first registration gets 8001 at once and the second is held, so one picture fails its
    // registration and the other is stopped; exit code 4.
    QTest::newRow("upload: new version needed during the run")
        << upload << loggedIn << code("8001") << 4 << VERSION_ERROR << QStringLiteral("上传已停止：总图片 2，")
        << QStringList{QStringLiteral("登记失败"), QStringLiteral("已停止")} << true;
    // Token refused while querying the number: the run stops with nothing counted, exit code 3.
    QTest::newRow("download: token refused") << download << loggedIn << code("8002") << 3 << TOKEN_ERROR
                                             << QStringLiteral("下载已停止：成功 0，失败 0，无需下载 0，已停止 0，")
                                             << QStringList() << false;
    // A refused query gives a summary beginning with numberFailed.
    QTest::newRow("download: new version needed") << download << loggedIn << code("8001") << 4 << VERSION_ERROR
                                                  << numberFailed << QStringList() << false;
    QTest::newRow("download: site failing") << download << loggedIn << code("9001") << 4 << SERVER_ERROR
                                            << numberFailed << QStringList() << false;
    // An unknown code: the message and the summary share one text, and the message must still
    // appear exactly once.
    QTest::newRow("download: unknown code") << download << loggedIn << code("7777") << 4
                                            << QStringLiteral("查询下载编号失败（返回码 7777）") << numberFailed
                                            << QStringList() << false;
    QTest::newRow("download: connection dropped") << download << loggedIn << ScriptedResponse::dropped() << 4
                                                  << SERVER_ERROR << numberFailed << QStringList() << false;
}

void TestCommandLine::siteAnswers()
{
    QFETCH(QString, command);
    QFETCH(ScriptedResponse, login);
    QFETCH(ScriptedResponse, later);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, summary);
    QFETCH(QStringList, statuses);
    QFETCH(bool, holdLater);

    // The scripted server is the proxy for every host: the site answers as
    // scripted, the picture host holds nothing, the bucket takes every upload.
    // Held registrations keep a run going that is to be stopped.
    TestHttpServer site;
    // Counts registrations, so only later ones can be held back.
    int registrations = 0;
    site.setHandler([&](const RecordedRequest &request) {
        // The tool sends everything through this server as its proxy, so the Host header tells the
        // hosts apart.
        const QByteArray host = request.header("Host");
        // The picture host holds nothing, so every picture is new.
        if (host == "img.zamtu.test")
            return ScriptedResponse::withStatus(404);
        // The bucket accepts every upload with 204.
        if (host == "zamtu.oss.zamtu.test")
            return ScriptedResponse::withStatus(204);
        // Login requests carry f=login in their target.
        if (request.target.contains("f=login"))
            return login;
        // Every other request, the registration or the number query, gets the row's later
        // response.
        ScriptedResponse response = later;
        // Post-increment: the first registration (0) is answered at once; later ones are delayed
        // RUN_MS / 4, 15000 ms, which keeps them pending while the run is stopped.
        if (holdLater && request.target.contains("f=oss") && registrations++ > 0)
            response.delayMs = RUN_MS / 4;
        return response;
    });

    const QString tool = makeTool(QStringLiteral("scripted"), true);
    QVERIFY(!tool.isEmpty());
    const QString folder = newFolder(QStringLiteral("scripted"));
    // Two selected pictures with seeds of their own.
    QVERIFY(writePicture(QDir(folder).filePath(QStringLiteral("红烧排骨.png")), 201));
    QVERIFY(writePicture(QDir(folder).filePath(QStringLiteral("清蒸鲈鱼.png")), 202));
    // The report sits in a folder of its own, so whether it exists says whether the command wrote
    // it.
    const QString report = QDir(newFolder(QStringLiteral("report"))).filePath(QStringLiteral("结果.csv"));
    QStringList arguments{command};
    QByteArray input;
    // Login sends the demo password on standard input.
    if (command == QLatin1String("login")) {
        arguments << DEMO_USER;
        input = DEMO_PASSWORD.toUtf8() + '\n';
    } else if (command == QLatin1String("upload")) {
        // Upload writes a report of the folder.
        arguments << QStringLiteral("--report") << report << folder;
    } else {
        // Download writes a report of DEMO_NUMBER into the folder.
        arguments << QStringLiteral("--report") << report << DEMO_NUMBER << folder;
    }

    // The scripted server is the proxy.
    const ToolResult result = runTool(tool, arguments, input, site.port());
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, exitCode);
    if (!message.isEmpty())
        QVERIFY2(result.err.count(message) == 1, qPrintable(result.err));
    // Commands that never ran print nothing on standard output.
    if (summary.isEmpty())
        QCOMPARE(result.out, QStringList());
    else
        QVERIFY2(result.summary().startsWith(summary), qPrintable(result.out.join(QLatin1Char('\n'))));
    QStringList shown;
    for (const QString &line : result.pictureLines())
        shown.append(line.section(QLatin1Char('\t'), 0, 0));
    QCOMPARE(sorted(shown), sorted(statuses));
    // A run that took place leaves its results, failures and stops included;
    // a command that never ran one leaves no file.
    if (summary.isEmpty())
        QVERIFY(!QFileInfo::exists(report));
    else
        QCOMPARE(sorted(reportStatuses(report)), sorted(statuses));
}

void TestCommandLine::interruptStopsRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("summary");

    // The slow server keeps an upload of manyPictures going long enough to interrupt.
    QTest::newRow("upload") << QStringList{QStringLiteral("upload"), manyPictures} << QStringLiteral("上传已停止：");
    // The download folder is appended by interruptStopsRun itself.
    QTest::newRow("download") << QStringList{QStringLiteral("download"), LONG_NUMBER} << QStringLiteral("下载已停止：");
}

void TestCommandLine::watchTakesNewPicturesAndEndsWithCtrlCAsDone_data()
{
    QTest::addColumn<int>("signal");
    // Both signals must end a watch as done, with exit code 0.
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestCommandLine::watchTakesNewPicturesAndEndsWithCtrlCAsDone()
{
#ifndef Q_OS_UNIX
    QSKIP("Ctrl+C is sent as SIGINT");
#else
    QFETCH(int, signal);
    const QString tool = makeTool(QStringLiteral("watch"), true);
    QVERIFY(!tool.isEmpty());
    const QString folder = newFolder(QStringLiteral("watched"));
    // The seed differs by signal, so each row's picture is new to the main server.
    QVERIFY(writePicture(QDir(folder).filePath(QStringLiteral("已有.png")), 40 + signal));

    QProcess process;
    process.setProcessEnvironment(toolEnvironment(serverPort));
    process.setWorkingDirectory(tool);
    QSignalSpy finished(&process, &QProcess::finished);
    QByteArray out;
    // Output is gathered as it arrives, since the waits below poll it while the tool runs.
    connect(&process, &QProcess::readyReadStandardOutput, this, [&] { out += process.readAllStandardOutput(); });
    process.start(QDir(tool).filePath(TOOL_NAME), {QStringLiteral("upload"), QStringLiteral("--watch"), folder});
    QVERIFY(process.waitForStarted(START_MS));
    // Nothing is sent on standard input.
    process.closeWriteChannel();

    // The walk's picture, then one that comes while the folder is watched.
    QTRY_VERIFY_WITH_TIMEOUT(out.contains("上传成功\t"), RUN_MS);
    const QString later = QDir(folder).filePath(QStringLiteral("后来的.png"));
    // Written after the first upload was told, so only the watch can pick it up.
    QVERIFY(writePicture(later, 60 + signal));
    // The second upload comes from the watch.
    QTRY_VERIFY_WITH_TIMEOUT(out.count("上传成功\t") == 2, RUN_MS);
    // The watch is still running; it does not end by itself.
    QCOMPARE(process.state(), QProcess::Running);
    // The row's signal is sent straight to the process.
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(!finished.isEmpty() || finished.wait(RUN_MS));
    // Whatever was still in the pipe is read after the exit.
    out += process.readAllStandardOutput();

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Exit code 0 for a watch ended by the signal.
    QCOMPARE(process.exitCode(), 0);
    const QStringList outLines = lines(out);
    QVERIFY(outLines.contains(QStringLiteral("上传成功\t") + QFileInfo(later).absoluteFilePath()));
    // The summary is the stopped one, counting both pictures uploaded.
    QVERIFY2(outLines.last().startsWith(QStringLiteral("上传已停止：总图片 2，已经存在 0，上传失败 0，上传成功 2，")),
             qPrintable(outLines.last()));
#endif
}

void TestCommandLine::lapsedWatchWaitsForALoginInAnotherProcess()
{
#ifndef Q_OS_UNIX
    QSKIP("Ctrl+C is sent as SIGINT");
#else
    // The site takes the remembered password once (the watch's start) and
    // refuses it from then on; registrations are taken only under the token
    // of the new password, which a login in another terminal brings.
    const QString newPassword = QStringLiteral("new-secret-2026");
    // The hex MD5 of the new password, as a login request's body must end with it.
    const QByteArray newDigest = QCryptographicHash::hash(newPassword.toUtf8(), QCryptographicHash::Md5).toHex();
    TestHttpServer site;
    int logins = 0;
    int refusedRegistrations = 0;
    site.setHandler([&](const RecordedRequest &request) {
        const QByteArray host = request.header("Host");
        if (host == "img.zamtu.test")
            return ScriptedResponse::withStatus(404);
        if (host == "zamtu.oss.zamtu.test")
            return ScriptedResponse::withStatus(204);
        // Counts every login. Only a body ending in the new digest gets the new token; with the
        // old digest, the first login gets the old token and later ones get 1002.
        if (request.target.contains("f=login")) {
            ++logins;
            if (request.body.endsWith(QByteArray("password=" + newDigest)))
                return ScriptedResponse::ok("code=0000&token=new");
            return ScriptedResponse::ok(logins == 1 ? QByteArray("code=0000&token=old") : QByteArray("code=1002"));
        }
        // Registrations are accepted only under the new token. Any other is counted and refused
        // with 8002.
        if (request.header("Api-Token") == "new")
            return ScriptedResponse::ok("code=0000");
        ++refusedRegistrations;
        return ScriptedResponse::ok("code=8002");
    });

    const QString tool = makeTool(QStringLiteral("lapsed"), true);
    QVERIFY(!tool.isEmpty());
    const QString folder = newFolder(QStringLiteral("lapsed"));
    const QString picture = QDir(folder).filePath(QStringLiteral("等待登录.png"));
    // Seed 77 gives this test its own picture.
    QVERIFY(writePicture(picture, 77));

    QProcess process;
    process.setProcessEnvironment(toolEnvironment(site.port()));
    process.setWorkingDirectory(tool);
    QSignalSpy finished(&process, &QProcess::finished);
    QByteArray out;
    QByteArray err;
    connect(&process, &QProcess::readyReadStandardOutput, this, [&] { out += process.readAllStandardOutput(); });
    // Standard error is gathered too, since the notice of the lapse comes there.
    connect(&process, &QProcess::readyReadStandardError, this, [&] { err += process.readAllStandardError(); });
    process.start(QDir(tool).filePath(TOOL_NAME), {QStringLiteral("upload"), QStringLiteral("--watch"), folder});
    QVERIFY(process.waitForStarted(START_MS));
    process.closeWriteChannel();

    // One renewal, refused: the watch says so once and waits, failing nothing.
    QTRY_VERIFY_WITH_TIMEOUT(err.contains("登录已失效，等待重新登录"), RUN_MS);
    // By now: the watch's start and one refused renewal.
    QCOMPARE(logins, 2);
    // One more second in which nothing may change: no further login, no failure line, one refused
    // registration.
    QTest::qWait(1000);
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY2(!out.contains("登记失败"), out.constData());
    QCOMPARE(logins, 2);
    QCOMPARE(refusedRegistrations, 1);

    // The member logs in with the new password in another terminal; the watch
    // takes the new credential up at its next look, within half a minute.
    const ToolResult login = runTool(tool, {QStringLiteral("login"), DEMO_USER}, newPassword.toUtf8() + '\n',
                                     site.port());
    // The login command in the same folder succeeds with the new password.
    QCOMPARE(login.exitCode, 0);
    // The waiting watch uploads and registers its picture.
    QTRY_VERIFY_WITH_TIMEOUT(out.contains("上传成功\t"), RUN_MS);
    QCOMPARE(logins, 4); // the watch's start, the refused renewal, the login command, the watch's new login
    QCOMPARE(refusedRegistrations, 1);
    // The notice of the lapse came exactly once.
    QCOMPARE(QString::fromUtf8(err).count(QStringLiteral("登录已失效，等待重新登录")), 1);

    // Ctrl+C, as a signal, ends the watch.
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(!finished.isEmpty() || finished.wait(RUN_MS));
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Renewed in the end: the lapse is no failure of the watch.
    QCOMPARE(process.exitCode(), 0);
    // The success line names the picture's absolute path.
    QVERIFY(lines(out).contains(QStringLiteral("上传成功\t") + QFileInfo(picture).absoluteFilePath()));
#endif
}

void TestCommandLine::interruptStopsRun()
{
#ifndef Q_OS_UNIX
    QSKIP("Ctrl+C is sent as SIGINT");
#else
    QFETCH(QStringList, arguments);
    QFETCH(QString, summary);

    const QString tool = makeTool(QStringLiteral("interrupted"), true);
    QVERIFY(!tool.isEmpty());
    const QString folder = newFolder(QStringLiteral("interrupted"));
    // The download's folder goes after the number.
    if (arguments.first() == QLatin1String("download"))
        arguments << folder;
    const QString report = QDir(newFolder(QStringLiteral("report"))).filePath(QStringLiteral("结果.csv"));
    // --report goes after the positional arguments.
    arguments << QStringLiteral("--report") << report;

    QProcess process;
    // The slow server is the proxy.
    process.setProcessEnvironment(toolEnvironment(slowServerPort));
    process.setWorkingDirectory(tool);
    QSignalSpy finished(&process, &QProcess::finished);
    QByteArray out;
    connect(&process, &QProcess::readyReadStandardOutput, this, [&] { out += process.readAllStandardOutput(); });
    process.start(QDir(tool).filePath(TOOL_NAME), arguments);
    QVERIFY(process.waitForStarted(START_MS));
    process.closeWriteChannel();

    // Once the first picture is over, the slow stand-in keeps the rest going.
    QTRY_VERIFY_WITH_TIMEOUT(out.contains('\n') || process.state() == QProcess::NotRunning, RUN_MS);
    // The tool must still be running once its first line appeared, or there would be nothing to
    // interrupt.
    QCOMPARE(process.state(), QProcess::Running);
    // SIGINT, as Ctrl+C sends it.
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(!finished.isEmpty() || finished.wait(RUN_MS));
    out += process.readAllStandardOutput();

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Exit code 1 for an interrupted run, unlike the watch's 0.
    QCOMPARE(process.exitCode(), 1);
    const QStringList outLines = lines(out);
    QVERIFY(!outLines.isEmpty());
    QVERIFY2(outLines.last().startsWith(summary), qPrintable(outLines.last()));
    // Every line but the summary.
    const QStringList pictureLines = outLines.mid(0, outLines.size() - 1);
    // At least one picture shows 已停止.
    QVERIFY(std::any_of(pictureLines.begin(), pictureLines.end(),
                        [](const QString &line) { return line.startsWith(QStringLiteral("已停止\t")); }));
    // The result file is written after Ctrl+C too, with the same statuses.
    QStringList shownStatuses;
    // Statuses as standard output showed them, compared with the report's.
    for (const QString &line : pictureLines)
        shownStatuses.append(line.section(QLatin1Char('\t'), 0, 0));
    QCOMPARE(sorted(reportStatuses(report)), sorted(shownStatuses));

    // For an upload the queue in the database is checked; for a download the folder is.
    if (arguments.first() == QLatin1String("upload")) {
        // Every picture of the queue final, and told once on standard output.
        const QList<QStringList> queue = queryDatabase(QDir(tool).filePath(QStringLiteral("data/zam.dat")),
                                                       QStringLiteral("SELECT path, status FROM image"));
        // All 30 pictures are in the queue.
        QCOMPARE(queue.size(), LONG_UPLOAD_PICTURES);
        QStringList expected;
        for (const QStringList &row : queue) {
            // Every row has one of the final statuses.
            QVERIFY2(FINAL_UPLOAD_STATUSES.contains(row.at(1)), qPrintable(row.join(QLatin1Char(' '))));
            expected.append(row.at(1) + QLatin1Char('\t') + row.at(0));
        }
        QStringList shown;
        for (const QString &line : pictureLines)
            shown.append(line.section(QLatin1Char('\t'), 0, 1));
        QCOMPARE(sorted(shown), sorted(expected));
    } else {
        // Every row told once; nothing half-written left behind.
        QCOMPARE(pictureLines.size(), LONG_NUMBER_ROWS);
        // No *.part file is left.
        QCOMPARE(filesUnder(folder, {QStringLiteral("*.part")}), QStringList());
        // Every kept .jpg is the whole cucumber picture.
        for (const QString &file : filesUnder(folder, {QStringLiteral("*.jpg")}))
            QCOMPARE(md5Hex(readFile(QDir(folder).filePath(file))), cucumberMd5);
    }
#endif
}

// Standard input, output and error on one pseudo terminal, as in a shell.
void TestCommandLine::terminalHidesPasswordAndDrawsProgressInPlace()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a pseudo terminal");
#else
    int master = -1;
    int slave = -1;
    // A pseudo terminal pair: the master is read and written by the test, the slave becomes the
    // tool's terminal. The master is then made non-blocking, so reads stop when nothing is
    // waiting.
    QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Both ends are closed when the function returns.
    const auto closeBoth = qScopeGuard([&] {
        ::close(master);
        ::close(slave);
    });

    const QString tool = makeTool(QStringLiteral("terminal"), false);
    QVERIFY(!tool.isEmpty());
    QByteArray screen;
    // Appends everything the terminal has written so far.
    const auto readScreen = [&] {
        char buffer[4096];
        ssize_t count = 0;
        // read returns -1 on a non-blocking master with nothing waiting, which ends the loop.
        while ((count = ::read(master, buffer, sizeof buffer)) > 0)
            screen.append(buffer, qsizetype(count));
    };
    const auto runOnTerminal = [&](const QStringList &arguments, QProcess &process) {
        process.setProcessEnvironment(toolEnvironment(serverPort));
        process.setWorkingDirectory(tool);
        // Runs in the child before exec. setsid starts a new session, TIOCSCTTY makes the slave
        // its controlling terminal, and dup2 puts the slave on descriptors 0, 1 and 2.
        process.setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(slave, fd);
        });
        // Everything the tool reads or writes now goes through the terminal.
        process.start(QDir(tool).filePath(TOOL_NAME), arguments);
    };

    // Ctrl+C at the prompt ends the program at once, and the terminal echoes again.
    QProcess interrupted;
    runOnTerminal({QStringLiteral("login"), DEMO_USER}, interrupted);
    QVERIFY(interrupted.waitForStarted(START_MS));
    // The comma expression reads the screen, then tests it, on every poll.
    QTRY_VERIFY_WITH_TIMEOUT((readScreen(), screen.contains("密码：")), RUN_MS);
    // Byte 3 is Ctrl+C. With the terminal's usual settings, the line discipline turns it into
    // SIGINT for the foreground process group.
    QCOMPARE(::write(master, "\x03", 1), ssize_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(interrupted.state() == QProcess::NotRunning, RUN_MS);
    // Killed by the signal, not exited.
    QCOMPARE(interrupted.exitStatus(), QProcess::CrashExit);
    termios settings = {};
    // The slave descriptor shows the terminal's settings: ECHO must be on again after the tool
    // died.
    QCOMPARE(::tcgetattr(slave, &settings), 0);
    QVERIFY(settings.c_lflag & ECHO);

    screen.clear();
    QProcess login;
    runOnTerminal({QStringLiteral("login"), DEMO_USER}, login);
    QVERIFY(login.waitForStarted(START_MS));
    QTRY_VERIFY_WITH_TIMEOUT((readScreen(), screen.contains("密码：")), RUN_MS);
    const QByteArray typed = DEMO_PASSWORD.toUtf8() + '\n';
    // The password typed with Enter.
    QCOMPARE(::write(master, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
    QTRY_VERIFY_WITH_TIMEOUT(login.state() == QProcess::NotRunning, RUN_MS);
    readScreen();
    QCOMPARE(login.exitCode(), 0);
    // The success line appears on the screen.
    QVERIFY2(screen.contains("登录成功：demo"), screen.constData());
    // The typed password was not echoed.
    QVERIFY2(!screen.contains(DEMO_PASSWORD.toUtf8()), screen.constData());
    QCOMPARE(::tcgetattr(slave, &settings), 0);
    QVERIFY(settings.c_lflag & ECHO); // given back

    screen.clear();
    QProcess upload;
    runOnTerminal({QStringLiteral("upload"), pictures}, upload);
    QVERIFY(upload.waitForStarted(START_MS));
    // Reading on every poll keeps the terminal's buffer drained while the tool writes.
    QTRY_VERIFY_WITH_TIMEOUT((readScreen(), upload.state() == QProcess::NotRunning), RUN_MS);
    readScreen();
    QCOMPARE(upload.exitCode(), 0);
    // Redrawn in place, cleared before each line and left standing at the end.
    QVERIFY2(screen.contains("\r\033[K已完成 3/3\r\n"), screen.constData());
    // The final count is not printed a second time after it was left standing.
    QVERIFY2(!screen.contains("已完成 3/3\r\n已完成"), screen.constData());
    const QString text = QString::fromUtf8(screen);
    // A result line begins by clearing the progress line it replaces.
    static const QRegularExpression resultLine(QStringLiteral("\r\033\\[K(上传成功|已经存在|已登记|未选中)\t"));
    QVERIFY2(text.contains(resultLine), screen.constData());
    // The summary appears on the screen.
    QVERIFY2(screen.contains("上传完毕：总图片 3，"), screen.constData());
#endif
}

// A copy without config.ini or data/ beside it is an installed one: it looks
// for its settings in the per-user and system folders, says where it looked
// when there is none, and keeps its database in the per-user data folder.
void TestCommandLine::settingsAndDataOfAnInstalledCopyLiveInTheUserFolders()
{
    // A null config writes no config.ini.
    const QString tool = makeTool(QStringLiteral("installed"), false, QByteArray());
    QVERIFY(!tool.isEmpty());
    const QString home = work.filePath(QStringLiteral("home"));

    // First run: no config anywhere.
    const ToolResult none = runTool(tool, {QStringLiteral("login"), DEMO_USER}, DEMO_PASSWORD.toUtf8() + '\n',
                                    serverPort);
    QVERIFY(none.ended);
    // Exit code 2 and nothing on standard output.
    QCOMPARE(none.exitCode, 2);
    QCOMPARE(none.out, QStringList());
    const QStringList looked = none.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(looked.value(0), QStringLiteral("找不到设置文件 config.ini，已查找："));
    // The places looked in, in order: beside the program, under HOME's .config, and in /etc/xdg.
    QCOMPARE(looked.value(1).trimmed(), QDir(tool).filePath(QStringLiteral("config.ini")));
    QCOMPARE(looked.value(2).trimmed(), home + QStringLiteral("/.config/zamtu-batch/config.ini"));
    QVERIFY2(looked.contains(QStringLiteral("  /etc/xdg/zamtu-batch/config.ini")), qPrintable(none.err));
    // The failed run made no data folder.
    QVERIFY(!QFileInfo::exists(QDir(tool).filePath(QStringLiteral("data"))));

    QTemporaryDir config;
    QTemporaryDir data;
    // config.ini under XDG_CONFIG_HOME, in the tool's own subfolder.
    QVERIFY(writeText(QDir(config.path()).filePath(QStringLiteral("zamtu-batch/config.ini")), SITE_CONFIG));
    // Assignment replaces extraEnvironment, setting back the two variables toolEnvironment
    // removes.
    extraEnvironment = {{QStringLiteral("XDG_CONFIG_HOME"), config.path()},
                        {QStringLiteral("XDG_DATA_HOME"), data.path()}};
    const ToolResult login = runTool(tool, {QStringLiteral("login"), DEMO_USER}, DEMO_PASSWORD.toUtf8() + '\n',
                                     serverPort);
    const ToolResult upload = runTool(tool, {QStringLiteral("upload"), pictures}, QByteArray(), serverPort);
    extraEnvironment.clear();

    QCOMPARE(login.exitCode, 0);
    QCOMPARE(upload.exitCode, 0);
    // Still no data folder beside the program.
    QVERIFY(!QFileInfo::exists(QDir(tool).filePath(QStringLiteral("data"))));
    // The login is kept in XDG_DATA_HOME, in the tool's own subfolder.
    QCOMPARE(queryDatabase(QDir(data.path()).filePath(QStringLiteral("zamtu-batch/zam.dat")),
                           QStringLiteral("SELECT username FROM user")),
             QList<QStringList>{{DEMO_USER}});
}

// Two copies on one database: the second upload refuses at once instead of
// emptying the first one's queue; the first finishes every picture.
void TestCommandLine::secondUploadIsRefusedWhileTheFirstGoesOn()
{
    const QString tool = makeTool(QStringLiteral("two-copies"), true);
    QVERIFY(!tool.isEmpty());
    QProcess first;
    // The slow server keeps the first upload of 30 pictures going.
    first.setProcessEnvironment(toolEnvironment(slowServerPort));
    first.setWorkingDirectory(tool);
    QSignalSpy finished(&first, &QProcess::finished);
    QByteArray out;
    connect(&first, &QProcess::readyReadStandardOutput, this, [&] { out += first.readAllStandardOutput(); });
    first.start(QDir(tool).filePath(TOOL_NAME), {QStringLiteral("upload"), manyPictures});
    QVERIFY(first.waitForStarted(START_MS));
    first.closeWriteChannel();
    // Its first picture is over: the run holds the queue.
    QTRY_VERIFY_WITH_TIMEOUT(out.contains('\n') || first.state() == QProcess::NotRunning, RUN_MS);
    // Still running when the second starts.
    QCOMPARE(first.state(), QProcess::Running);

    // The same folder, so the same database.
    const ToolResult second = runTool(tool, {QStringLiteral("upload"), pictures}, QByteArray(), serverPort);
    QVERIFY(second.ended);
    // Exit code 5, the one message and nothing on standard output.
    QCOMPARE(second.exitCode, 5);
    QCOMPARE(second.out, QStringList());
    QCOMPARE(second.err, QStringLiteral("另一个上传正在进行\n"));
    // The refusal did not disturb the first run.
    QCOMPARE(first.state(), QProcess::Running);

    QVERIFY(!finished.isEmpty() || finished.wait(RUN_MS));
    out += first.readAllStandardOutput();
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    // 30 picture lines and a summary.
    QCOMPARE(lines(out).size(), LONG_UPLOAD_PICTURES + 1);
    const QList<QStringList> queue = queryDatabase(QDir(tool).filePath(QStringLiteral("data/zam.dat")),
                                                   QStringLiteral("SELECT path, status FROM image"));
    QCOMPARE(queue.size(), LONG_UPLOAD_PICTURES);
    // Every picture reached a final status.
    for (const QStringList &row : queue)
        QVERIFY2(FINAL_UPLOAD_STATUSES.contains(row.at(1)), qPrintable(row.join(QLatin1Char(' '))));

    // Over: the next upload may start.
    const ToolResult third = runTool(tool, {QStringLiteral("upload"), pictures}, QByteArray(), serverPort);
    // With the first run over, an upload starts normally.
    QCOMPARE(third.exitCode, 0);
}

// Every registration refused: the pictures stay in the bucket, and the next
// run, with the site well again, registers them without sending them again.
void TestCommandLine::refusedRegistrationsAreMadeGoodByTheNextRun()
{
    // The proxy for every host.
    TestHttpServer proxy;
    // Keys the bucket has received, shared between the handler's branches.
    QSet<QByteArray> bucket;
    bool refusing = true;
    int uploads = 0;
    int registrations = 0;
    proxy.setHandler([&](const RecordedRequest &request) {
        const QByteArray host = request.header("Host");
        if (host == "img.zamtu.test") {
            const QByteArray hostPath = "img.zamtu.test/";
            // The target is an absolute URL through the proxy, so the key is the 32 characters
            // after the picture host and its slash.
            const QByteArray key = request.target.mid(request.target.indexOf(hostPath) + hostPath.size(), 32);
            // A stored key answers with a short body, a missing one with 404.
            return bucket.contains(key) ? ScriptedResponse::ok("GIF89a") : ScriptedResponse::withStatus(404);
        }
        if (host == "zamtu.oss.zamtu.test") {
            ++uploads;
            // The key is the 32 characters after the multipart field "key" and its blank line.
            const QByteArray marker = "name=\"key\"\r\n\r\n";
            const qsizetype at = request.body.indexOf(marker) + marker.size();
            bucket.insert(request.body.mid(at, 32));
            return ScriptedResponse::withStatus(204);
        }
        if (request.target.contains("f=login"))
            return ScriptedResponse::ok("code=0000&token=t0ken");
        ++registrations;
        // Registrations fail with 9001 while refusing is true, and succeed after.
        return ScriptedResponse::ok(refusing ? "code=9001" : "code=0000");
    });

    const QString tool = makeTool(QStringLiteral("refused-then-well"), true);
    QVERIFY(!tool.isEmpty());
    const QString folder = newFolder(QStringLiteral("refused-then-well"));
    // Seeds 300 to 302.
    const int pictures = 3;
    for (int i = 0; i < pictures; ++i)
        QVERIFY(writePicture(QDir(folder).filePath(QStringLiteral("补登%1.png").arg(i)), 300 + i));

    const ToolResult first = runTool(tool, {QStringLiteral("upload"), folder}, QByteArray(), proxy.port());
    // Exit code 1, after all three pictures were uploaded and their registrations refused.
    QCOMPARE(first.exitCode, 1);
    QCOMPARE(uploads, pictures);
    QCOMPARE(registrations, pictures);

    // The site is well from here on.
    refusing = false;
    const ToolResult second = runTool(tool, {QStringLiteral("upload"), folder}, QByteArray(), proxy.port());
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(uploads, pictures); // nothing sent again
    // Three more registrations, one per picture.
    QCOMPARE(registrations, 2 * pictures);
    QStringList statuses;
    for (const QString &line : second.pictureLines())
        statuses.append(line.section(QLatin1Char('\t'), 0, 0));
    // All three now show 上传成功, in any order since all are equal.
    QCOMPARE(statuses, QStringList(pictures, QStringLiteral("上传成功")));
}

// Killed in the middle of a run: whatever reached the bucket is registered by
// the next run over the same folder.
void TestCommandLine::killedUploadLeavesNothingUnregistered()
{
#ifndef Q_OS_UNIX
    QSKIP("the program is killed with SIGKILL");
#else
    const QString tool = makeTool(QStringLiteral("killed"), true);
    QVERIFY(!tool.isEmpty());
    const QString folder = newFolder(QStringLiteral("killed"));
    // Seeds 500 to 517.
    const int pictures = 18;
    QStringList md5s;
    for (int i = 0; i < pictures; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("断电%1.png").arg(i));
        QVERIFY(writePicture(path, 500 + i));
        md5s.append(md5Hex(readFile(path)));
    }

    // Pictures of this folder the bucket holds that the site has not registered.
    const auto unregistered = [&] {
        QStringList objects;
        QStringList registrations;
        // One-shot commands read the slow server's data folder while it runs. A failed command
        // leaves its list empty.
        serverCommand(slowServerData, {QStringLiteral("list-objects")}, &objects);
        serverCommand(slowServerData, {QStringLiteral("list-registrations")}, &registrations);
        QSet<QString> registered;
        for (const QString &line : std::as_const(registrations))
            registered.insert(line.section(QLatin1Char('\t'), 1, 1));
        QStringList left;
        for (const QString &md5 : std::as_const(md5s)) {
            if (objects.contains(md5) && !registered.contains(md5))
                left.append(md5);
        }
        return left;
    };

    QProcess process;
    process.setProcessEnvironment(toolEnvironment(slowServerPort));
    process.setWorkingDirectory(tool);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QDir(tool).filePath(TOOL_NAME), {QStringLiteral("upload"), folder});
    QVERIFY(process.waitForStarted(START_MS));
    process.closeWriteChannel();
    // Killed once something has reached the bucket without its registration.
    // That moment passes as the registration comes in, and QTRY_* looks at
    // its condition again after it held: once seen, it stays seen.
    bool seen = false;
    const auto seenUnregistered = [&] {
        seen = seen || !unregistered().isEmpty();
        return seen;
    };
    // The wait also ends if the tool exits first; the next check then fails.
    QTRY_VERIFY_WITH_TIMEOUT(seenUnregistered() || process.state() == QProcess::NotRunning, RUN_MS);
    QCOMPARE(process.state(), QProcess::Running);
    // QProcess::kill sends SIGKILL on Unix, so the tool gets no chance to clean up.
    process.kill();
    QVERIFY(!finished.isEmpty() || finished.wait(RUN_MS));

    // A second run over the same folder, to its end.
    const ToolResult again = runTool(tool, {QStringLiteral("upload"), folder}, QByteArray(), slowServerPort);
    QCOMPARE(again.exitCode, 0);
    // Nothing stored is left unregistered.
    QCOMPARE(unregistered(), QStringList());

    QStringList objects;
    QVERIFY(serverCommand(slowServerData, {QStringLiteral("list-objects")}, &objects));
    // Every picture of the folder is in the bucket.
    for (const QString &md5 : std::as_const(md5s))
        QVERIFY2(objects.contains(md5), qPrintable(md5));
#endif
}

void TestCommandLine::historyListsWhatEarlierRunsDid()
{
    // A database of its own: the remembered account's copy holds the other tests' runs.
    const QString tool = makeTool(QStringLiteral("history"), false);
    QVERIFY(!tool.isEmpty());
    // A fresh login into this copy's own database.
    QCOMPARE(runTool(tool, {QStringLiteral("login"), DEMO_USER}, DEMO_PASSWORD.toUtf8() + '\n', serverPort).exitCode, 0);
    const QString number = QStringLiteral("H20260001");
    // A good picture and a mismatched one, as in pictureNotMatchingItsKeyIsNotKept.
    const QString goodKey = putObject(jpegPicture(5101));
    const QString badKey = putObject(jpegPicture(5102), md5Hex(jpegPicture(5100)));
    // The third row's category holds a slash and its name a question mark; it shares the good key.
    QVERIFY(createNumber(serverData, number,
                         {QStringLiteral("凉菜\t口水鸡\t") + goodKey, QStringLiteral("热菜\t毛血旺\t") + badKey,
                          QStringLiteral("汤/羹\t酸辣汤?\t") + goodKey}));
    const QString downloads = newFolder(QStringLiteral("history-downloads"));
    const QString uploads = newFolder(QStringLiteral("history-uploads"));
    QVERIFY(!downloads.isEmpty() && !uploads.isEmpty());
    const QString picture = QDir(uploads).absoluteFilePath(QStringLiteral("历史图片.png"));
    QVERIFY(writePicture(picture, 5103));

    const ToolResult download = runTool(tool, {QStringLiteral("download"), number, downloads}, QByteArray(), serverPort);
    QVERIFY(download.ended);
    // The mismatch makes exit code 1.
    QCOMPARE(download.exitCode, 1);
    // Saved under a name every file system takes, and named so by its line and its history.
    const QString savedLine = QStringLiteral("下载成功\t汤／羹/酸辣汤？");
    QVERIFY(download.out.contains(savedLine));
    // Saved with a full-width slash and question mark.
    QVERIFY(QFileInfo::exists(QDir(downloads).filePath(QStringLiteral("汤／羹/酸辣汤？.jpg"))));
    const ToolResult upload = runTool(tool, {QStringLiteral("upload"), uploads}, QByteArray(), serverPort);
    QVERIFY(upload.ended);
    QCOMPARE(upload.exitCode, 0);

    const QString failedLine = QStringLiteral("下载失败\t热菜/毛血旺\t内容与MD5不符");
    const QString uploadedLine = QStringLiteral("上传成功\t") + picture;
    // Each line: the time, then the line the run printed.
    static const QRegularExpression timed(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\t(.*)$"));
    // Keeps a line's text after its time when that time lies within 600 s of now. Any other line
    // gets a marker, so the comparison shows it plainly.
    const auto withoutTimes = [](const ToolResult &result) {
        QStringList rest;
        for (const QString &line : result.out) {
            const QRegularExpressionMatch match = timed.match(line);
            rest.append(match.hasMatch() && QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                    .secsTo(QDateTime::currentDateTime()) < 600
                            ? match.captured(2)
                            : QStringLiteral("(no time of this run) ") + line);
        }
        return rest;
    };
    // ISO dates, as --since takes them.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    struct Case
    {
        QStringList arguments;
        QStringList lines;
    };
    // Each case: history's options and the lines expected, in order.
    const QList<Case> cases{
        {{}, {QStringLiteral("下载成功\t凉菜/口水鸡"), failedLine, savedLine, uploadedLine}},
        {{QStringLiteral("--failed"), QStringLiteral("--since"), today}, {failedLine}},
        {{QStringLiteral("--upload")}, {uploadedLine}},
        {{QStringLiteral("--download"), QStringLiteral("--failed")}, {failedLine}},
        {{QStringLiteral("--failed"), QStringLiteral("--since"), tomorrow}, {}},
    };
    for (const Case &each : cases) {
        // history needs no server port.
        const ToolResult result = runTool(tool, QStringList{QStringLiteral("history")} + each.arguments);
        QVERIFY(result.ended);
        QCOMPARE(result.exitCode, 0);
        QStringList shown = withoutTimes(result);
        // The download's three rows may end in any order.
        if (each.arguments.isEmpty())
            shown = sorted(shown.mid(0, 3)) + shown.mid(3);
        // The expected download lines are sorted the same way.
        QStringList expected = each.lines;
        if (each.arguments.isEmpty())
            expected = sorted(expected.mid(0, 3)) + expected.mid(3);
        QCOMPARE(shown, expected);
    }

    // An unreadable date gives exit code 2 and nothing on standard output.
    const ToolResult badDate = runTool(tool, {QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("昨天")});
    QCOMPARE(badDate.exitCode, 2);
    QVERIFY(badDate.out.isEmpty());
}

void TestCommandLine::logFileHoldsWhatTheToolDidAndNoSecret()
{
    const QString tool = makeTool(QStringLiteral("logged"), false);
    QVERIFY(!tool.isEmpty());
    const QString uploads = newFolder(QStringLiteral("logged-uploads"));
    QVERIFY(!uploads.isEmpty());
    QVERIFY(writePicture(QDir(uploads).filePath(QStringLiteral("日志图片.png")), 5201));
    // With the debug lines on, the site's replies (the login's token among
    // them) reach the log file too.
    extraEnvironment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    // The debug rule is on for both runs.
    const ToolResult login = runTool(tool, {QStringLiteral("login"), DEMO_USER}, DEMO_PASSWORD.toUtf8() + '\n',
                                     serverPort);
    const ToolResult upload = runTool(tool, {QStringLiteral("upload"), uploads}, QByteArray(), serverPort);
    extraEnvironment.clear();
    QCOMPARE(login.exitCode, 0);
    QCOMPARE(upload.exitCode, 0);
    // Standard error as before: the summary is on standard output only.
    QVERIFY(!upload.err.contains(upload.summary()));

    // HOME's default data folder, since toolEnvironment removed XDG_DATA_HOME. All its log files
    // are read into one text.
    const QString logs = work.filePath(QStringLiteral("home/.local/share/zamtu-batch/logs"));
    QString text;
    QDirIterator files(logs, QDir::Files);
    while (files.hasNext())
        text += QString::fromUtf8(readFile(files.next()));
    // The summary is in the log.
    QVERIFY2(text.contains(upload.summary()), qPrintable(text.right(2000)));
    // The log's success line joins status and path with a full-width colon.
    QVERIFY(text.contains(QStringLiteral("上传成功：") + QDir(uploads).filePath(QStringLiteral("日志图片.png"))));
    // The login's token appears masked as ***.
    QVERIFY2(text.contains(QStringLiteral("token=***")), qPrintable(text.right(2000)));
    // The password, its MD5 and the build's OSS secret key must appear nowhere.
    const QStringList secrets{DEMO_PASSWORD, md5Of(DEMO_PASSWORD), QStringLiteral(ZAMTU_OSS_ACCESS_KEY_SECRET)};
    for (const QString &secret : secrets)
        QVERIFY2(!text.contains(secret), qPrintable(secret));
    // One of the four words, then = or :, maybe a quote, then a character that is neither * nor
    // white space, means an unmasked value. So "token=***" passes and "token=t0ken" fails.
    static const QRegularExpression unmasked(QStringLiteral("(token|password|signature|policy)\\s*[=:]\\s*\"?[^*\\s]"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch found = unmasked.match(text);
    // qMax keeps the excerpt's start from going below 0; the excerpt shows 400 characters around
    // the find.
    QVERIFY2(!found.hasMatch(), qPrintable(text.mid(qMax(0, int(found.capturedStart()) - 200), 400)));
}

void TestCommandLine::speak(const QString &lang, const QString &language)
{
    // LANG, and LANGUAGE, which may be empty.
    extraEnvironment.insert(QStringLiteral("LANG"), lang);
    extraEnvironment.insert(QStringLiteral("LANGUAGE"), language);
    // LC_ALL and LC_MESSAGES are set empty rather than removed, since the test's own environment
    // may set them, and an empty value overrides nothing.
    extraEnvironment.insert(QStringLiteral("LC_ALL"), QString());
    extraEnvironment.insert(QStringLiteral("LC_MESSAGES"), QString());
}

void TestCommandLine::helpAndMessagesFollowTheEnvironmentsLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected"); // lines of standard output, or of standard error

    const QStringList help{QStringLiteral("--help")};
    const QStringList english{QStringLiteral("Usage:"), QStringLiteral("  zamtu-batch login USER"),
                              QStringLiteral("  zamtu-batch download NUMBER FOLDER"), QStringLiteral("Exit codes:")};
    // English from LANG.
    QTest::newRow("LANG English") << QStringLiteral("en_US.UTF-8") << QString() << help << 0 << english;
    // LANGUAGE chooses English under a neutral LANG.
    QTest::newRow("LANGUAGE English") << QStringLiteral("C.UTF-8") << QStringLiteral("en") << help << 0 << english;
    // A language without its own text falls back to English.
    QTest::newRow("another language: English") << QStringLiteral("de_DE.UTF-8") << QString() << help << 0 << english;
    // Traditional Chinese has its own text.
    QTest::newRow("Traditional Chinese")
        << QStringLiteral("zh_TW.UTF-8") << QString() << help << 0
        << QStringList{QStringLiteral("用法："), QStringLiteral("  zamtu-batch login 使用者名稱"),
                       QStringLiteral("結束代碼：")};
    QTest::newRow("Simplified Chinese") << QStringLiteral("zh_CN.UTF-8") << QString() << help << 0
                                        << QStringList{QStringLiteral("  zamtu-batch login 用户名")};
    // A usage error in English goes to standard error with exit code 2.
    QTest::newRow("a usage error in English")
        << QStringLiteral("en_US.UTF-8") << QString() << QStringList{QStringLiteral("bogus")} << 2
        << QStringList{QStringLiteral("zamtu-batch: Unknown command: bogus"), QStringLiteral("See zamtu-batch --help")};
}

void TestCommandLine::helpAndMessagesFollowTheEnvironmentsLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, language);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);

    speak(lang, language);
    // loggedInTool, with no server port.
    const ToolResult result = runTool(loggedInTool, arguments);
    // Cleared right after the run.
    extraEnvironment.clear();
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, exitCode);
    // Standard output for exit code 0, standard error otherwise.
    const QStringList shown = exitCode == 0 ? result.out : lines(result.err.toUtf8());
    for (const QString &line : expected)
        QVERIFY2(shown.contains(line), qPrintable(shown.join(QLatin1Char('\n'))));
}

void TestCommandLine::resultLinesAndReportsAreTheSameInEveryLanguage_data()
{
    QTest::addColumn<QStringList>("arguments"); // the folder of a download and --report follow
    QTest::addColumn<QString>("chineseSummary");
    QTest::addColumn<QString>("englishSummary");

    // A dry run of the shared pictures; no folder is appended.
    QTest::newRow("dry run") << QStringList{QStringLiteral("upload"), QStringLiteral("--dry-run"), pictures}
                             << QStringLiteral("试运行完毕：") << QStringLiteral("Dry run finished: would upload 3, ");
    // Pictures fetched, one missing (HTTP 404), a name refused, a row with no picture.
    QTest::newRow("download") << QStringList{QStringLiteral("download"), MISSING_NUMBER}
                              << QStringLiteral("下载完毕：成功 2，失败 2，无需下载 1，")
                              << QStringLiteral("Download finished: downloaded 2, failed 2, nothing to download 1, took ");
}

void TestCommandLine::resultLinesAndReportsAreTheSameInEveryLanguage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, chineseSummary);
    QFETCH(QString, englishSummary);

    QList<ToolResult> results;
    QStringList reports;
    for (const QString &lang : {QStringLiteral("zh_CN.UTF-8"), QStringLiteral("en_US.UTF-8")}) {
        // A new folder for each language.
        const QString folder = newFolder(QStringLiteral("language"));
        QVERIFY(!folder.isEmpty());
        QStringList run = arguments;
        // Only a download gets its folder appended.
        if (run.first() == QLatin1String("download"))
            run.append(folder);
        // The report sits beside the folder, named after it with ".csv".
        const QString report = folder + QStringLiteral(".csv");
        run << QStringLiteral("--report") << report;
        // LANGUAGE is left empty, so LANG alone decides.
        speak(lang);
        results.append(runTool(loggedInTool, run, QByteArray(), serverPort));
        extraEnvironment.clear();
        QVERIFY(results.last().ended);
        // Each run's folder is the one difference its lines and report may show.
        results.last().out.replaceInStrings(folder, QStringLiteral("FOLDER"));
        // The same replacement in the report.
        reports.append(QString::fromUtf8(readFile(report)).replace(folder, QStringLiteral("FOLDER")));
    }
    const ToolResult &chinese = results.first();
    const ToolResult &english = results.last();
    QCOMPARE(english.exitCode, chinese.exitCode);
    // There are picture lines, so the comparison is not trivially equal.
    QVERIFY(!chinese.pictureLines().isEmpty());
    // Picture lines are the same in both languages.
    QCOMPARE(sorted(english.pictureLines()), sorted(chinese.pictureLines()));
    // The Chinese run's report has the Chinese header.
    QVERIFY(reports.first().contains(QStringLiteral(",MD5,状态,原因")));
    // Reports compared line by line, unordered. CRLF lines keep their carriage return in both.
    QCOMPARE(sorted(reports.last().split(QLatin1Char('\n'))), sorted(reports.first().split(QLatin1Char('\n'))));
    // The summary is the language's own.
    QVERIFY2(chinese.summary().startsWith(chineseSummary), qPrintable(chinese.summary()));
    // The English summary uses English words.
    QVERIFY2(english.summary().startsWith(englishSummary), qPrintable(english.summary()));
}

// Runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
