// The command line's commands in-process: the exit-code rule, the result
// lines, and a run command driving a scripted run to its exit code, with the
// site's login answered by the scripted server.

#include "batch/batchrun.h"
#include "cli/exitstatus.h"
#include "cli/logincommand.h"
#include "cli/reportline.h"
#include "cli/runcommand.h"
#include "cli/terminal.h"
#include "net/networksetup.h"
#include "store/accountstore.h"
#include "store/database.h"

#include "credentialcalls.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

// Registering these types lets QFETCH carry ExitStatus, ItemReport and ItemOutcome values through
// the rows of the data-driven tests.
Q_DECLARE_METATYPE(ExitStatus)
Q_DECLARE_METATYPE(ItemReport)
Q_DECLARE_METATYPE(ItemOutcome)

namespace {

const QString USER = QStringLiteral("demo");
// The body the scripted server answers a login with in rows that script a successful login.
const QByteArray LOGGED_IN = "code=0000&token=t0k3n";

// The item's outcome is only this field; it starts Open, so an item the test scripts as Open never
// finishes by itself.
class ScriptedItem : public BatchRun::Item
{
public:
    ItemOutcome state = ItemOutcome::Open;

    ItemOutcome outcome() const override { return state; }
};

// Items that end as the test scripts them, one per turn of the event loop;
// an item scripted as open stays open until the run is stopped.
class ScriptedRun : public BatchRun
{
public:
    ScriptedRun(Api *api, OSSApi *ossApi)
        : BatchRun(api, ossApi, {QStringLiteral("状态")})
    {
    }

    // Items are added synchronously, but each non-open outcome is applied on a zero-delay timer,
    // so items finish one per event-loop turn after searchDone rather than inside start.
    void start(const QList<ItemOutcome> &outcomes)
    {
        beginRun(QStringLiteral("正在查找..."));
        for (const ItemOutcome outcome : outcomes) {
            // The returned index is what report prints as "item" plus the index, so rows expect
            // item0, item1 in scripted order.
            const int index = addItem(std::make_unique<ScriptedItem>(), true);
            if (outcome == ItemOutcome::Open)
                continue;
            // The guard drops a scripted outcome once the run has stopped or the item is no longer
            // open, so a timer firing after an interrupt never overwrites the outcome the stop
            // gave the item.
            QTimer::singleShot(0, this, [this, index, outcome] {
                if (isRunning() && itemAt<ScriptedItem>(index).isOpen())
                    finishAs(index, outcome);
            });
        }
        // Reached even with no items, so the "nothing to do" row still sees the run end with only
        // its summary line.
        searchDone();
    }

    // The summary is the last line of the run's output; rows expect the stopped text after an
    // interrupt and the finished text otherwise.
    QString summary() const override { return wasStopped() ? QStringLiteral("已停止一批") : QStringLiteral("完毕一批"); }
    ItemReport report(int index) const override
    {
        // The status field is the outcome's integer value and the reason is empty, so the row
        // lambda in the run test builds the same text from int(outcome).
        return {QString::number(int(itemAt<ScriptedItem>(index).state)), QStringLiteral("item%1").arg(index), QString()};
    }

protected:
    // No network request is made for an item; items end only through the timers or end().
    RequestHandle request(int) override { return {}; }
    // The timers never finish an open item, so the interrupted row's Stopped line for item1 can
    // only come through this override.
    void end(int index, ItemOutcome outcome, const QString &) override { finishAs(index, outcome); }
    void restart(int) override {}
    QStringList resultRow(int index) const override { return {report(index).status}; }

private:
    void finishAs(int index, ItemOutcome outcome)
    {
        // The state is written before changed(index), so anything reacting to the change already
        // reads the new outcome.
        itemAt<ScriptedItem>(index).state = outcome;
        changed(index);
    }
};

class ScriptedCommand : public RunCommand
{
public:
    ScriptedCommand(Terminal *terminal, Database *database, NetworkSetup &network, const QString &problem,
                    const QList<ItemOutcome> &outcomes)
        : RunCommand(terminal, database, network)
        , run(new ScriptedRun(api, ossApi))
        , problem(problem)
        , outcomes(outcomes)
    {
        // Ownership passes to drive; the raw pointer is kept for startRun and for the test's
        // signal connection. api and ossApi are usable here because the RunCommand base is built
        // first.
        drive(std::unique_ptr<BatchRun>(run));
    }

    // Public so the test can connect to the run's itemFinished signal.
    ScriptedRun *run;

protected:
    // A non-empty problem is the row's argument error; the "bad folder" row expects exit code 2,
    // no output lines and no request to the server.
    QString argumentProblem() const override { return problem; }
    // The scripted outcomes are fed in only when the base command asks for the run to start.
    void startRun() override { run->start(outcomes); }

private:
    QString problem;
    QList<ItemOutcome> outcomes;
};

// A stream the terminal writes to, read back as lines.
class Capture
{
public:
    // tmpfile gives an anonymous file that is removed when closed, so each Capture leaves nothing
    // behind.
    Capture()
        : file(std::tmpfile())
    {
    }
    ~Capture() { std::fclose(file); }
    // Copying is deleted so two objects never fclose the same FILE.
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // Flushing and rewinding first makes every call see all output written so far. Splitting
    // "a\nb\n" gives "a", "b" and a trailing empty element, which is dropped; an empty file gives
    // one empty element, which is dropped too, leaving an empty list.
    QStringList lines() const
    {
        std::fflush(file);
        std::rewind(file);
        QByteArray bytes;
        char buffer[4096];
        size_t read;
        while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, qsizetype(read));
        QStringList result = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    FILE *file;
};

// Sets exactly the listed members to true on a default-constructed ExitStatus; for example
// {&S::busy, &S::noAccount} sets those two and leaves the rest as the default has them.
ExitStatus statusWith(std::initializer_list<bool ExitStatus::*> flags)
{
    ExitStatus status;
    for (bool ExitStatus::*flag : flags)
        status.*flag = true;
    return status;
}

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void init();
    void cleanup();

    void exitCodeFollowsTheFirstThatApplies_data();
    void exitCodeFollowsTheFirstThatApplies();
    void reportLineKeepsEachItemOnOneLine_data();
    void reportLineKeepsEachItemOnOneLine();
    void runCommandEndsWithItsExitCode_data();
    void runCommandEndsWithItsExitCode();
    void loginCommandRemembersTheAccount();

private:
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<Database> database;
    std::unique_ptr<TestHttpServer> server;
};

// Each test function gets a fresh data directory, database and scripted server, and the site
// configuration points at that server's URL.
void TestCommands::init()
{
    dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid());
    database = std::make_unique<Database>();
    QVERIFY(database->open(dataDir->path()));
    server = std::make_unique<TestHttpServer>();
    writeSiteConfig(server->baseUrl());
}

// Teardown runs in reverse order of creation: server, then database, then the directory the
// database lives in.
void TestCommands::cleanup()
{
    server.reset();
    database.reset();
    dataDir.reset();
}

// Each row sets several flags and expects the code of the one that ranks first. From the rows:
// usage 2, then busy 5, then versionRefused 4, then noAccount, loginRefused or tokenRefused 3,
// then requestFailed 4, then failures or interrupted 1, else 0.
void TestCommands::exitCodeFollowsTheFirstThatApplies_data()
{
    QTest::addColumn<ExitStatus>("status");
    QTest::addColumn<int>("code");

    using S = ExitStatus;
    QTest::newRow("nothing wrong") << statusWith({}) << 0;
    QTest::newRow("failures") << statusWith({&S::failures}) << 1;
    QTest::newRow("interrupted") << statusWith({&S::interrupted}) << 1;
    QTest::newRow("request failed") << statusWith({&S::requestFailed, &S::failures}) << 4;
    QTest::newRow("no account") << statusWith({&S::noAccount}) << 3;
    QTest::newRow("login refused") << statusWith({&S::loginRefused, &S::requestFailed}) << 3;
    QTest::newRow("token refused") << statusWith({&S::tokenRefused, &S::failures}) << 3;
    QTest::newRow("new version before login") << statusWith({&S::versionRefused, &S::tokenRefused}) << 4;
    QTest::newRow("usage before all") << statusWith({&S::usageProblem, &S::busy, &S::versionRefused, &S::noAccount}) << 2;
    QTest::newRow("busy before the site's refusals") << statusWith({&S::busy, &S::versionRefused, &S::noAccount}) << 5;
}

void TestCommands::exitCodeFollowsTheFirstThatApplies()
{
    QFETCH(ExitStatus, status);
    QFETCH(int, code);
    QCOMPARE(int(status.code()), code);
}

// Fields are tab-separated and an empty reason drops the third field. A tab, newline or carriage
// return inside a field is written as a backslash escape, so "a\tb\nc\rd" becomes a\tb\nc\rd in
// literal characters.
void TestCommands::reportLineKeepsEachItemOnOneLine_data()
{
    QTest::addColumn<ItemReport>("report");
    QTest::addColumn<QString>("line");

    QTest::newRow("no reason") << ItemReport{QStringLiteral("上传成功"), QStringLiteral("/图/红烧肉.jpg"), {}}
                               << QStringLiteral("上传成功\t/图/红烧肉.jpg");
    QTest::newRow("reason") << ItemReport{QStringLiteral("下载失败"), QStringLiteral("热菜/红烧肉"), QStringLiteral("HTTP 404")}
                            << QStringLiteral("下载失败\t热菜/红烧肉\tHTTP 404");
    QTest::newRow("breaks inside")
        << ItemReport{QStringLiteral("登记失败"), QStringLiteral("a\tb\nc\rd"), QStringLiteral("x\ny")}
        << QStringLiteral("登记失败\ta\\tb\\nc\\rd\tx\\ny");
}

void TestCommands::reportLineKeepsEachItemOnOneLine()
{
    QFETCH(ItemReport, report);
    QFETCH(QString, line);
    QCOMPARE(reportLine(report), line);
}

// Each row gives whether an account is remembered, an argument problem, the login reply, the item
// outcomes, whether to interrupt, the expected exit code, the expected stdout lines and a message
// expected on stderr.
void TestCommands::runCommandEndsWithItsExitCode_data()
{
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<ScriptedResponse>("login");
    QTest::addColumn<QList<ItemOutcome>>("outcomes");
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QString>("message");

    using O = ItemOutcome;
    const ScriptedResponse ok = ScriptedResponse::ok(LOGGED_IN);
    // The lambda mirrors ScriptedRun::report passed through reportLine: the outcome's integer, a
    // tab, then item and the index.
    const auto line = [](O outcome, int index) {
        return QStringLiteral("%1\titem%2").arg(int(outcome)).arg(index);
    };
    const QString done = QStringLiteral("完毕一批");

    QTest::newRow("all succeed") << true << QString() << ok << QList<O>{O::Succeeded, O::Skipped} << false << 0
                                 << QStringList{line(O::Succeeded, 0), line(O::Skipped, 1), done} << QString();
    QTest::newRow("one fails") << true << QString() << ok << QList<O>{O::Failed, O::Succeeded} << false << 1
                               << QStringList{line(O::Failed, 0), line(O::Succeeded, 1), done} << QString();
    QTest::newRow("nothing to do") << true << QString() << ok << QList<O>{} << false << 0 << QStringList{done}
                                   << QString();
    // item0 finishes, then the interrupt stops the run while item1 is still open. item1 is
    // reported as Stopped, the stopped summary follows, and the exit code is 1.
    QTest::newRow("interrupted") << true << QString() << ok << QList<O>{O::Succeeded, O::Open} << true << 1
                                 << QStringList{line(O::Succeeded, 0), line(O::Stopped, 1), QStringLiteral("已停止一批")}
                                 << QString();
    // Rows that stop before the run starts expect no stdout at all, only their message among the
    // stderr lines.
    QTest::newRow("bad folder") << true << QStringLiteral("上传目录不存在：/x") << ok << QList<O>{O::Succeeded}
                                << false << 2 << QStringList{} << QStringLiteral("上传目录不存在：/x");
    QTest::newRow("no account") << false << QString() << ok << QList<O>{O::Succeeded} << false << 3
                                << QStringList{} << QStringLiteral("没有记住的账号，请先运行：zamtu-batch login 用户名");
    QTest::newRow("wrong password") << true << QString() << ScriptedResponse::ok("code=1002") << QList<O>{O::Succeeded}
                                    << false << 3 << QStringList{} << QStringLiteral("密码不正确");
    QTest::newRow("new version") << true << QString() << ScriptedResponse::ok("code=8001") << QList<O>{O::Succeeded}
                                 << false << 4 << QStringList{} << QStringLiteral("系统已经升级，请下载最新版本");
    QTest::newRow("site answers 500") << true << QString() << ScriptedResponse::withStatus(500)
                                      << QList<O>{O::Succeeded} << false << 4 << QStringList{}
                                      << QStringLiteral("网络连接错误或服务器异常");
    QTest::newRow("unknown code") << true << QString() << ScriptedResponse::ok("code=7777") << QList<O>{O::Succeeded}
                                  << false << 4 << QStringList{} << QStringLiteral("登录失败（返回码 7777）");
}

void TestCommands::runCommandEndsWithItsExitCode()
{
    QFETCH(bool, remembered);
    QFETCH(QString, problem);
    QFETCH(ScriptedResponse, login);
    QFETCH(QList<ItemOutcome>, outcomes);
    QFETCH(bool, interrupt);
    QFETCH(int, code);
    QFETCH(QStringList, out);
    QFETCH(QString, message);

    // Without a remembered account the command must fail with code 3 before any request reaches
    // the server.
    if (remembered)
        QCOMPARE(AccountStore(*database).insert(User{USER, md5Hex("secret")}), 1);
    // The reply is queued even for rows that never log in; the request count below tells whether
    // it was used.
    server->enqueue(login);
    Capture output;
    Capture errors;
    Terminal terminal(output.file, errors.file);
    ScriptedCommand command(&terminal, database.get(), network, problem, outcomes);
    // The interrupt is deferred one event-loop turn, so it does not run inside the itemFinished
    // emission itself.
    if (interrupt) {
        // Ctrl+C once the first item is in.
        connect(command.run, &BatchRun::itemFinished, &command,
                [&command] { QTimer::singleShot(0, &command, [&command] { command.interrupt(); }); });
    }

    QCOMPARE(command.execute(), code);
    QCOMPARE(output.lines(), out);
    if (!message.isEmpty())
        QVERIFY2(errors.lines().contains(message), qPrintable(errors.lines().join(QLatin1Char('|'))));
    // Only a remembered account with no argument problem reaches the login request, whose body
    // starts with the user name and the password field.
    const bool loggedIn = remembered && problem.isEmpty();
    QCOMPARE(server->requestCount(), loggedIn ? 1 : 0);
    if (loggedIn)
        QVERIFY(server->requests().first().body.startsWith("username=demo&password="));
}

void TestCommands::loginCommandRemembersTheAccount()
{
    server->enqueue(ScriptedResponse::ok(LOGGED_IN));
    Capture output;
    Capture errors;
    Terminal terminal(output.file, errors.file);
    LoginCommand command(&terminal, database.get(), network, USER, QStringLiteral("secret"));

    // Exit code 0 with one success line on stdout and nothing on stderr.
    QCOMPARE(command.execute(), 0);
    QCOMPARE(output.lines(), QStringList{QStringLiteral("登录成功：demo")});
    QCOMPARE(errors.lines(), QStringList());
    // The command ends once the digest is in the keychain; the table keeps the name.
    QCOMPARE(AccountStore(*database).find(USER).username, USER);
    // The table keeps an empty password while the keychain entry, keyed by the server URL, a space
    // and the user name, holds the MD5 hex digest.
    QCOMPARE(AccountStore(*database).find(USER).password, QString());
    QCOMPARE(keychainEntry(server->baseUrl() + QLatin1Char(' ') + USER), md5Hex("secret"));
    // The password is sent as its MD5 hex digest, not as the plain text given to the command.
    QCOMPARE(server->requests().first().body, "username=demo&password=" + md5Hex("secret").toLatin1());
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
