/*
 * Tests Api against a local TestHttpServer. The tests cover the exact bytes of each request, form
 * escaping as read back by an external Python decoder, reply parsing, and which signal each result
 * code or transport failure produces. They also cover timeouts, cancellation, redirects, a missing
 * domain, token handling through Session, and spreadsheet downloads to disk. init gives every test
 * function, and every data row, a fresh temporary directory, server, site config and Api with a
 * Session gate; cleanup removes them. waitForRequest blocks until the server has seen one more
 * request. Expected debug lines are declared with ignoreMessage, which also fails the test when
 * they do not appear.
 */
#include "api/api.h"
#include "api/session.h"
#include "api/sitereply.h"
#include "net/networksetup.h"
#include "net/transferoutcome.h"

#include "messagecatcher.h"
#include "pythonformdecoder.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QFile>
#include <QHash>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Expected password field for an empty password, since login sends the MD5 hex of the password
// rather than the text.
const QByteArray EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";

// Every signal of Api that reports a failure, by name.
const QList<QByteArray> ERROR_SIGNALS = {"serverError", "versionError", "tokenError", "notExistsAccount",
                                         "notMatchPassword", "notExistsTicket", "ticketTimeout"};

// Records which of the error signals an Api emits.
class ErrorRecorder : public QObject
{
public:
    // Each error signal appends its own name. The recorder is the context object of every
    // connection, so a stack-local recorder is disconnected when it goes, while the Api lives on
    // for the rest of the test.
    explicit ErrorRecorder(Api *api)
    {
        connect(api, &Api::serverError, this, [this] { emitted << "serverError"; });
        connect(api, &Api::versionError, this, [this] { emitted << "versionError"; });
        connect(api, &Api::tokenError, this, [this] { emitted << "tokenError"; });
        connect(api, &Api::notExistsAccount, this, [this] { emitted << "notExistsAccount"; });
        connect(api, &Api::notMatchPassword, this, [this] { emitted << "notMatchPassword"; });
        connect(api, &Api::notExistsTicket, this, [this] { emitted << "notExistsTicket"; });
        connect(api, &Api::ticketTimeout, this, [this] { emitted << "ticketTimeout"; });
        // Site messages are kept separately, so that a test can check them against
        // messagesOfEmitted.
        connect(api, &Api::siteMessage, this, [this](SiteMessage message) { messages << message; });
    }
    // The messages that should have come with the error signals seen.
    QList<SiteMessage> messagesOfEmitted() const
    {
        // Only names connected above reach emitted, so every lookup finds its message.
        static const QHash<QByteArray, SiteMessage> messageOf{
            {"serverError", SiteMessage::ServerError},        {"versionError", SiteMessage::VersionError},
            {"tokenError", SiteMessage::TokenError},          {"notExistsAccount", SiteMessage::NoSuchAccount},
            {"notMatchPassword", SiteMessage::WrongPassword}, {"notExistsTicket", SiteMessage::NoSuchNumber},
            {"ticketTimeout", SiteMessage::NumberExpired},
        };
        // Kept in emission order, so the comparison with messages also checks that each message
        // came in the same order as its signal.
        QList<SiteMessage> expected;
        for (const QByteArray &name : emitted)
            expected << messageOf.value(name);
        return expected;
    }
    // Names of the error signals seen, in order.
    QList<QByteArray> emitted;
    // Every siteMessage seen, in order.
    QList<SiteMessage> messages;
};

} // namespace

// QTest runs each private slot in turn, with init before and cleanup after; a slot with a _data
// companion runs once per row. The NetworkSetup member lives as long as the test object and is
// shared by every Api built here.
class TestApi : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void init();
    void cleanup();

    void requestsAreSentExactly_data();
    void requestsAreSentExactly();
    void loginWithMd5SendsDigestUnchanged();
    void formDecoderReadsBackNames_data();
    void formDecoderReadsBackNames();
    void spreadsheetFetchCarriesNoApiHeaders();

    void parseReply_data();
    void parseReply();

    void resultCodesEmitOneSignal_data();
    void resultCodesEmitOneSignal();
    void emptyLoginBodyIsServerError();
    void hangingRequestEndsAsTimeOut();
    void cancelledRequestsTellNoOne();
    void redirectIsNotFollowed();
    void missingDomainEndsInServerError();

    void registrationsFinishingInReverseOrderKeepTheirIds();
    void downloadNumberReplyIsPassedOnWhole();

    void tokenLifeCycle();
    void loginCompletionFollowsSuccessLogin();

    void spreadsheetIsWritten_data();
    void spreadsheetIsWritten();
    void unwritableSpreadsheetIsLogged();

private:
    RecordedRequest waitForRequest();

    // Fresh per test, so spreadsheet files never carry over from an earlier one.
    QScopedPointer<QTemporaryDir> dir;
    QScopedPointer<TestHttpServer> server;
    QScopedPointer<Api> api;
    // Replaced by each init; it is never deleted here.
    Session *session = nullptr;
};

void TestApi::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    server.reset(new TestHttpServer);
    // Written before the Api is built: the Api logs its domain when constructed, and
    // missingDomainEndsInServerError shows that without the config that domain is empty.
    writeSiteConfig(server->baseUrl());
    // The server's port changes from run to run, hence the digit pattern.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Domain: \"http://127.0.0.1:\\d+\"$")));
    api.reset(new Api(network));
    session = new Session(api.get(), api.get()); // the gate of the requests that carry the token
    api->setGate(session);
}

void TestApi::cleanup()
{
    // The Api goes first, then its server, and the config is removed so no later test finds it.
    api.reset();
    server.reset();
    removeSiteConfig();
}

RecordedRequest TestApi::waitForRequest()
{
    // The count is taken on entry, so only a request arriving after the call counts. After five
    // seconds a default request is returned and the caller's comparisons fail instead of hanging.
    const int before = server->requestCount();
    if (!QTest::qWaitFor([&] { return server->requestCount() > before; }, 5000))
        return {};
    return server->requests().last();
}

void TestApi::requestsAreSentExactly_data()
{
    // Each row gives the Api call and its text arguments, followed by the request expected: HTTP
    // method, target, whether Api-Token is sent at all, and the exact body.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<QByteArray>("body");

    // The password travels as the MD5 hex of its text, never as the text itself.
    QTest::newRow("login ascii") << "login" << QStringList{"alice", "secret"} << QByteArray("POST")
                                 << QByteArray("/index.php?m=api&f=login") << false
                                 << "username=alice&password=" + md5Hex("secret").toLatin1();
    // Only what a form decoder would change is escaped, in upper-case hex.
    QTest::newRow("login escaped specials") << "login" << QStringList{"张三&x=1+%E5 \t", "密码 ü"}
                                            << QByteArray("POST") << QByteArray("/index.php?m=api&f=login") << false
                                            << "username=" + QString("张三%26x=1%2B%25E5 %09").toUtf8() + "&password="
                                                   + md5Hex(QString("密码 ü").toUtf8()).toLatin1();
    // Empty fields are still sent, each with its equals sign.
    QTest::newRow("login empty") << "login" << QStringList{"", ""} << QByteArray("POST")
                                 << QByteArray("/index.php?m=api&f=login") << false
                                 << "username=&password=" + EMPTY_MD5;
    // oss takes a numeric id, an MD5 and a picture name; its name is escaped by the same rule as
    // login's fields, and it carries the token.
    QTest::newRow("oss") << "oss" << QStringList{"7", "0123456789abcdef0123456789abcdef", "红烧肉&辣=+%.jpg"}
                         << QByteArray("POST") << QByteArray("/index.php?m=api&f=oss") << true
                         << "md5=0123456789abcdef0123456789abcdef&name=" + QString("红烧肉%26辣=%2B%25.jpg").toUtf8();
    // download puts the number in the query string and sends an empty body.
    QTest::newRow("download") << "download" << QStringList{"A-1001"} << QByteArray("GET")
                              << QByteArray("/index.php?m=api&f=download&no=A-1001") << true << QByteArray();
    // A number cannot add a query field, cut the query short or change its own bytes.
    QTest::newRow("download separators") << "download" << QStringList{"A&f=x#1+%41"} << QByteArray("GET")
                                         << QByteArray("/index.php?m=api&f=download&no=A%26f%3Dx%231%2B%2541") << true
                                         << QByteArray();
}

void TestApi::requestsAreSentExactly()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(bool, withToken);
    QFETCH(QByteArray, body);

    // The reply's code does not matter; it only lets the request finish.
    server->enqueue(ScriptedResponse::ok("code=9999"));
    if (operation == QLatin1String("login")) {
        // login logs its full URL at debug level, and this line must appear.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("\"%1/index.php?m=api&f=login\"").arg(server->baseUrl())));
        api->login(arguments.at(0), arguments.at(1));
    } else if (operation == QLatin1String("oss")) {
        api->oss(arguments.at(0).toInt(), arguments.at(1), arguments.at(2));
    } else {
        api->download(arguments.at(0));
    }

    const RecordedRequest request = waitForRequest();
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, target);
    // All three operations send the same form content type and API version.
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("Api-Version"), QByteArray("0.2"));
    // The token header goes only with gated calls; it is present but empty because no login has
    // happened yet.
    QCOMPARE(request.hasHeader("Api-Token"), withToken);
    QCOMPARE(request.header("Api-Token"), QByteArray()); // no login yet: empty token
    QCOMPARE(request.body, body);
    // The raw request ends with the header terminator followed directly by the body, so nothing is
    // sent beyond the body's bytes.
    QVERIFY(request.raw.endsWith(QByteArray("\r\n\r\n" + body)));
}

void TestApi::loginWithMd5SendsDigestUnchanged()
{
    // Two replies and two debug lines, one for each login call.
    server->enqueue(ScriptedResponse::ok("code=9999"));
    server->enqueue(ScriptedResponse::ok("code=9999"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("login\"$")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("login\"$")));
    api->login(QStringLiteral("alice"), QStringLiteral("secret"));
    const QByteArray hashed = waitForRequest().body;
    // Passing the digest that login computed must give an identical body, so loginWithMd5 sends
    // its argument without hashing it again.
    api->loginWithMd5(QStringLiteral("alice"), md5Hex("secret"));
    QCOMPARE(waitForRequest().body, hashed);
}

void TestApi::formDecoderReadsBackNames_data()
{
    QTest::addColumn<QString>("name");    // a picture's name and a user name
    QTest::addColumn<bool>("ordinary");   // sent as raw UTF-8, as before escaping

    // Rows marked true need no escaping; rows marked false must come out escaped.
    QTest::newRow("chinese") << "红烧肉.png" << true;
    QTest::newRow("blank") << "a b.jpg" << true;
    QTest::newRow("equals sign") << "名=字.png" << true;
    QTest::newRow("semicolon, hash, quote") << "菜;单#1\"'.png" << true;
    QTest::newRow("emoji") << "😀笑脸.png" << true;
    QTest::newRow("decomposed accent") << "Cafe\u0301.png" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("ampersand") << "和&号.png" << false;
    QTest::newRow("plus") << "加+号.png" << false;
    QTest::newRow("percent escape") << "百分%41号.png" << false;
    QTest::newRow("lone percent") << "100%.png" << false;
    QTest::newRow("line feed and tab") << "换\n行\t图.png" << false;
    // The explicit length keeps the NUL and the bytes after it in the string.
    QTest::newRow("carriage return, nul, delete") << QString::fromUtf8("a\r\0b\x7f.png", 9) << false;
    QTest::newRow("a field of its own") << "x.png&name=evil.png&md5=0" << false;
    QTest::newRow("user name") << "a&b+c" << false;
}

void TestApi::formDecoderReadsBackNames()
{
    QFETCH(QString, name);
    QFETCH(bool, ordinary);
    const QString md5 = md5Hex("picture");
    const QString digest = md5Hex("pw");

    // The handler answers every request, covering both the registration and the login below.
    server->setHandler([](const RecordedRequest &) { return ScriptedResponse::ok("code=9999"); });
    api->oss(1, md5, name);
    const QByteArray registration = waitForRequest().body;
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("login\"$")));
    // The same name is sent as a user name, to test the second form field with the same text.
    api->login(name, QStringLiteral("pw"));
    const QByteArray login = waitForRequest().body;

    QString error;
    // The external decoder must read back exactly the fields sent, with no added or split field;
    // on failure error explains why.
    const auto registrationPairs = formPairsByPython(registration, error);
    QVERIFY2(registrationPairs, qPrintable(error));
    QCOMPARE(*registrationPairs, (FormPairs{{"md5", md5}, {"name", name}}));
    const auto loginPairs = formPairsByPython(login, error);
    QVERIFY2(loginPairs, qPrintable(error));
    QCOMPARE(*loginPairs, (FormPairs{{"username", name}, {"password", digest}}));

    const QByteArray rawRegistration = "md5=" + md5.toLatin1() + "&name=" + name.toUtf8();
    const QByteArray rawLogin = "username=" + name.toUtf8() + "&password=" + digest.toLatin1();
    // A body equals its unescaped form exactly when the row is ordinary, so escaping happens only
    // when a decoder would change the text.
    QCOMPARE(registration == rawRegistration, ordinary);
    QCOMPARE(login == rawLogin, ordinary);
}

void TestApi::spreadsheetFetchCarriesNoApiHeaders()
{
    // excel fetches a plain path from the site and writes it to the given file.
    server->enqueue(ScriptedResponse::ok("xls"));
    api->excel(QStringLiteral("/files/编号 1.xls"), dir->filePath(QStringLiteral("1.xls")));
    const RecordedRequest request = waitForRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    // The path is sent as percent-encoded UTF-8, with the blank as %20.
    QCOMPARE(request.target, QByteArray("/files/%E7%BC%96%E5%8F%B7%201.xls"));
    // None of the API headers go with a spreadsheet fetch.
    QVERIFY(!request.hasHeader("Content-Type"));
    QVERIFY(!request.hasHeader("Api-Version"));
    QVERIFY(!request.hasHeader("Api-Token"));
}

void TestApi::parseReply_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantMap>("expected");

    // Parsing splits the text on ampersands and each part at its equals signs, keeping only the
    // text before the second one. It applies no percent decoding and no trimming, skips parts
    // without an equals sign, lets a later key replace an earlier one, and treats keys
    // case-sensitively.
    QTest::newRow("single pair") << "code=1002" << QVariantMap{{"code", "1002"}};
    QTest::newRow("last code wins") << "code=1002&code=0000" << QVariantMap{{"code", "0000"}};
    QTest::newRow("trailing line end kept") << "code=0000\n" << QVariantMap{{"code", "0000\n"}};
    QTest::newRow("value cut at second =") << "token=a=b" << QVariantMap{{"token", "a"}};
    QTest::newRow("percent escapes kept") << "name=%E5+x" << QVariantMap{{"name", "%E5+x"}};
    QTest::newRow("empty key and value") << "=v&k=" << QVariantMap{{"", "v"}, {"k", ""}};
    QTest::newRow("blanks kept") << " code = 0000" << QVariantMap{{" code ", " 0000"}};
    QTest::newRow("part without = skipped") << "code=0000&&junk&" << QVariantMap{{"code", "0000"}};
    QTest::newRow("no = at all") << "hello" << QVariantMap{};
    QTest::newRow("empty") << "" << QVariantMap{};
    QTest::newRow("keys case-sensitive") << "Code=1&code=2" << QVariantMap{{"Code", "1"}, {"code", "2"}};
}

void TestApi::parseReply()
{
    QFETCH(QString, text);
    QFETCH(QVariantMap, expected);

    const QMap<QString, QString> decoded = parseSiteReply(text);
    // Keys are compared first, so an extra or missing key fails even when every expected value
    // matches.
    QCOMPARE(decoded.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(decoded.value(it.key()), it.value().toString());
}

void TestApi::resultCodesEmitOneSignal_data()
{
    // Each row gives the operation, HTTP status and body served, whether the connection is
    // dropped, the error signal or success expected, and the kind and reason of the failure
    // signal.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QByteArray>("expected"); // error signal, "success", or "" for nothing
    QTest::addColumn<int>("failureKind");     // of the tagged failure signal
    QTest::addColumn<QString>("reason");

    // Refused and transient outcomes, as ints for the failureKind column.
    const int refused = TransferOutcome::Refused;
    const int again = TransferOutcome::Transient;
    // Each site result code with the error signal it must emit.
    const QList<QPair<QByteArray, QByteArray>> codes = {
        {"9001", "serverError"},      {"8001", "versionError"},    {"8002", "tokenError"},
        {"1001", "notExistsAccount"}, {"1002", "notMatchPassword"}, {"1003", "notExistsTicket"},
        {"1004", "ticketTimeout"},
    };
    for (const QString &operation : {QStringLiteral("login"), QStringLiteral("oss"), QStringLiteral("download")}) {
        const QByteArray op = operation.toLatin1();
        for (const auto &code : codes) {
            // A request with the login's token refused with 8002 waits for a
            // new login instead of failing (tst_session).
            if (code.first == "8002" && operation != QLatin1String("login"))
                continue;
            // Only 9001 is transient; every other code is refused. The reason names the code.
            QTest::addRow("%s %s", op.constData(), code.first.constData()) << operation << 200 << "code=" + code.first << false << code.second
                << (code.first == "9001" ? again : refused) << "返回码 " + QString::fromLatin1(code.first);
        }
        // Code 0000 means success, with no error signal.
        QTest::addRow("%s success", op.constData()) << operation << 200 << QByteArray("code=0000&token=t") << false << QByteArray("success") << 0 << QString();
        QTest::addRow("%s last code wins", op.constData()) << operation << 200 << QByteArray("code=1002&code=0000") << false << QByteArray("success") << 0 << QString();
        // The later code decides, matching the parser's last-key-wins rule.
        QTest::addRow("%s first of two codes loses", op.constData()) << operation << 200 << QByteArray("code=0000&code=1002") << false << QByteArray("notMatchPassword") << refused << "返回码 1002";
        // A code that is not exactly 0000 fails without any error signal. The line end is shown
        // escaped in the reason as %0A.
        QTest::addRow("%s line end after code", op.constData()) << operation << 200 << QByteArray("code=0000\n") << false << QByteArray() << refused << "返回码 0000%0A";
        QTest::addRow("%s other form of code", op.constData()) << operation << 200 << QByteArray("code=00000") << false << QByteArray() << refused << "返回码 00000";
        // A reply without a code is a transient failure that emits no error signal.
        QTest::addRow("%s no code", op.constData()) << operation << 200 << QByteArray("token=x") << false << QByteArray() << again << "无返回码";
        // The explicit length keeps the NUL in the body; the reply is read only up to it, so the
        // later 1002 is never seen.
        QTest::addRow("%s text after NUL ignored", op.constData()) << operation << 200 << QByteArray("code=0000\0&code=1002", 20) << false << QByteArray("success") << 0 << QString();
        // A status of 500 is transient and 404 is refused; both emit serverError whatever code the
        // body holds.
        QTest::addRow("%s HTTP 500", op.constData()) << operation << 500 << QByteArray("code=0000") << false << QByteArray("serverError") << again << "HTTP 500";
        QTest::addRow("%s HTTP 404", op.constData()) << operation << 404 << QByteArray("code=0000") << false << QByteArray("serverError") << refused << "HTTP 404";
        QTest::addRow("%s dropped connection", op.constData()) << operation << 200 << QByteArray() << true << QByteArray("serverError") << again << "连接被关闭";
    }
    // An empty body is transient for every operation, but only login adds serverError.
    QTest::newRow("oss empty body") << "oss" << 200 << QByteArray() << false << QByteArray() << again << "空回复";
    QTest::newRow("download empty body") << "download" << 200 << QByteArray() << false << QByteArray() << again << "空回复";
    QTest::newRow("login empty body") << "login" << 200 << QByteArray() << false << QByteArray("serverError") << again << "空回复";
}

void TestApi::resultCodesEmitOneSignal()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, drop);
    QFETCH(QByteArray, expected);
    QFETCH(int, failureKind);
    QFETCH(QString, reason);

    // The network layer sends a request again once when its connection closes
    // unanswered, so a dropped connection stays dropped.
    const ScriptedResponse response = drop ? ScriptedResponse::dropped() : ScriptedResponse::withStatus(status, body);
    // Every attempt gets the same answer, including any second try by the network layer.
    server->setHandler([response](const RecordedRequest &) { return response; });

    // The recorder and spies exist before the request starts, so no signal can be missed.
    ErrorRecorder errors(api.data());
    QSignalSpy login(api.data(), &Api::successLogin);
    QSignalSpy oss(api.data(), &Api::successOss);
    QSignalSpy download(api.data(), &Api::successDownload);
    QSignalSpy loginFailed(api.data(), &Api::failLogin);
    QSignalSpy ossFailed(api.data(), &Api::failOss);
    QSignalSpy downloadFailed(api.data(), &Api::failDownload);

    if (operation == QLatin1String("login"))
        api->login(QStringLiteral("u"), QStringLiteral("p"));
    else if (operation == QLatin1String("oss"))
        api->oss(1, QStringLiteral("m"), QStringLiteral("n"));
    else
        api->download(QStringLiteral("1"));

    // Every request ends in exactly one success or one tagged failure.
    QTRY_COMPARE(login.count() + oss.count() + download.count() + loginFailed.count() + ossFailed.count()
                     + downloadFailed.count(),
                 qsizetype(1));

    if (expected == "success") {
        // On success, no error signal and no site message may appear.
        QCOMPARE(login.count() + oss.count() + download.count(), qsizetype(1));
        QVERIFY(errors.emitted.isEmpty());
        QVERIFY(errors.messages.isEmpty());
        return;
    }
    QCOMPARE(login.count() + oss.count() + download.count(), qsizetype(0));
    // At most one error signal; an empty expected means none at all.
    QCOMPARE(errors.emitted, expected.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{expected});
    // Each error signal comes with the message that names it.
    QCOMPARE(errors.messages, errors.messagesOfEmitted());
    // Picks the failure spy of the operation under test.
    const QSignalSpy &failed = operation == QLatin1String("login") ? loginFailed
        : operation == QLatin1String("oss")                        ? ossFailed
                                                                   : downloadFailed;
    QCOMPARE(failed.count(), 1);
    const QList<QVariant> arguments = failed.first();
    // The outcome is the last argument of every failure signal.
    const TransferOutcome outcome = arguments.last().value<TransferOutcome>();
    QCOMPARE(int(outcome.kind), failureKind);
    QCOMPARE(outcome.reason, reason);
    // The failure names its request.
    if (operation == QLatin1String("login"))
        QCOMPARE(arguments.first().toString(), QStringLiteral("u"));
    else if (operation == QLatin1String("oss"))
        QCOMPARE(arguments.mid(0, 2), (QVariantList{1, QStringLiteral("m")}));
    else
        QCOMPARE(arguments.first().toString(), QStringLiteral("1"));
}

void TestApi::hangingRequestEndsAsTimeOut()
{
    // The server never answers, so the transfer timeout of 300 milliseconds decides.
    server->setHandler([](const RecordedRequest &) { return ScriptedResponse::hanging(); });
    api->setTransferTimeout(300);
    ErrorRecorder errors(api.data());
    QSignalSpy failed(api.data(), &Api::failOss);
    api->oss(4, QStringLiteral("m"), QStringLiteral("n"));
    QVERIFY(failed.wait());
    // A timeout is a transient failure with its own reason, and it also emits serverError.
    QCOMPARE(failed.first().last().value<TransferOutcome>().reason, QStringLiteral("超时"));
    QCOMPARE(failed.first().last().value<TransferOutcome>().kind, TransferOutcome::Transient);
    QCOMPARE(errors.emitted, QList<QByteArray>{"serverError"});
}

void TestApi::cancelledRequestsTellNoOne()
{
    server->setHandler([](const RecordedRequest &) { return ScriptedResponse::hanging(); });
    ErrorRecorder errors(api.data());
    QSignalSpy ossFailed(api.data(), &Api::failOss);
    QSignalSpy numberFailed(api.data(), &Api::failDownload);
    QSignalSpy sheet(api.data(), &Api::finishExcel);
    // All three requests are started before any is cancelled, and the cancels come only after the
    // server has seen all three, so each one is cancelled while in flight.
    QList<RequestHandle> handles{api->oss(4, QStringLiteral("m"), QStringLiteral("n")),
                                 api->download(QStringLiteral("N")),
                                 api->excel(QStringLiteral("/N.xls"), dir->filePath(QStringLiteral("N.xls")))};
    QTRY_COMPARE(server->requestCount(), 3);

    for (RequestHandle &handle : handles)
        handle.cancel();
    // Replies are children of the Api, so an empty list means every cancelled reply is gone.
    QTRY_VERIFY(api->findChildren<QNetworkReply *>().isEmpty());
    // Cancelling emits no success, no failure and no error signal.
    QCOMPARE(ossFailed.count(), 0);
    QCOMPARE(numberFailed.count(), 0);
    QCOMPARE(sheet.count(), 0);
    QVERIFY(errors.emitted.isEmpty());
    // A cancelled spreadsheet leaves no file behind.
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("N.xls"))));
}

void TestApi::emptyLoginBodyIsServerError()
{
    // A login answered with an empty body must emit serverError and log nothing about the reply.
    server->enqueue(ScriptedResponse::ok(QByteArray()));
    QSignalSpy serverError(api.data(), &Api::serverError);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("login\"$")));
    // No "loginReply:" line may follow: any unexpected debug line fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("loginReply")));
    api->login(QStringLiteral("u"), QStringLiteral("p"));
    QVERIFY(serverError.wait());
}

void TestApi::redirectIsNotFollowed()
{
    // The first request gets a 302 whose body carries code 1003. The reply is read as it stands,
    // so notExistsTicket follows and the Location is never requested.
    server->setHandler([this](const RecordedRequest &request) {
        if (request.target.startsWith("/elsewhere"))
            return ScriptedResponse::ok("code=0000");
        ScriptedResponse response = ScriptedResponse::withStatus(302, "code=1003");
        response.headers.append({"Location", server->baseUrl().toLatin1() + "/elsewhere"});
        return response;
    });
    QSignalSpy notExistsTicket(api.data(), &Api::notExistsTicket);
    QSignalSpy success(api.data(), &Api::successDownload);
    api->download(QStringLiteral("9"));
    QVERIFY(notExistsTicket.wait());
    // Leaves time for any follow-up request to arrive before the count is checked.
    QTest::qWait(100);
    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(success.count(), 0);
}

void TestApi::missingDomainEndsInServerError()
{
    // With the config gone, the Api built next has an empty domain.
    removeSiteConfig();
    QTest::ignoreMessage(QtDebugMsg, "Domain: \"\"");
    Api bare(network);
    Session bareSession(&bare);
    bare.setGate(&bareSession);
    QSignalSpy serverError(&bare, &Api::serverError);
    // login still logs its URL, now relative.
    QTest::ignoreMessage(QtDebugMsg, "\"/index.php?m=api&f=login\"");
    bare.login(QStringLiteral("u"), QStringLiteral("p"));
    bare.oss(1, QStringLiteral("m"), QStringLiteral("n"));
    bare.download(QStringLiteral("1"));
    // Each of the three calls fails with serverError, and none of them reaches the server.
    QTRY_COMPARE(serverError.count(), 3);
    QCOMPARE(server->requestCount(), 0);
}

void TestApi::registrationsFinishingInReverseOrderKeepTheirIds()
{
    server->setHandler([](const RecordedRequest &request) {
        ScriptedResponse response = ScriptedResponse::ok("code=0000&md5=ignored");
        // The first registration is answered 300 milliseconds later, so the replies arrive in
        // reverse order.
        response.delayMs = request.body.contains("first") ? 300 : 0;
        return response;
    });
    QSignalSpy successOss(api.data(), &Api::successOss);
    api->oss(1, QStringLiteral("aaaa"), QStringLiteral("first"));
    api->oss(2, QStringLiteral("bbbb"), QStringLiteral("second"));
    QTRY_COMPARE(successOss.count(), 2);
    // Each success carries the id and MD5 of its own request, not the order of sending and not the
    // reply's md5 field.
    QCOMPARE(successOss.at(0), (QVariantList{2, QStringLiteral("bbbb")}));
    QCOMPARE(successOss.at(1), (QVariantList{1, QStringLiteral("aaaa")}));
}

void TestApi::downloadNumberReplyIsPassedOnWhole()
{
    // The reply's fields reach the signal unchanged, with no interpretation of their names.
    server->enqueue(ScriptedResponse::ok(QStringLiteral("code=0000&uri=/x/1.xls&category0=热菜&name0=鱼&md50=MIAN").toUtf8()));
    QSignalSpy success(api.data(), &Api::successDownload);
    api->download(QStringLiteral("编号 1"));
    QVERIFY(success.wait());
    // The number is percent-encoded as UTF-8 in the query.
    QCOMPARE(server->requests().first().target, QByteArray("/index.php?m=api&f=download&no=%E7%BC%96%E5%8F%B7%201"));
    QCOMPARE(success.first().at(0).toString(), QStringLiteral("编号 1"));
    const auto data = success.first().at(1).value<QMap<QString, QString>>();
    // Five fields: the code and the four sent alongside it.
    QCOMPARE(data.size(), 5);
    QCOMPARE(data.value(QStringLiteral("code")), QStringLiteral("0000"));
    QCOMPARE(data.value(QStringLiteral("category0")), QStringLiteral("热菜"));
}

void TestApi::tokenLifeCycle()
{
    // The reply depends on the user name. The second user gets the token before the code, to show
    // that field order does not matter.
    server->setHandler([](const RecordedRequest &request) {
        if (request.body.startsWith("username=first"))
            return ScriptedResponse::ok("code=0000&token=T1");
        if (request.body.startsWith("username=second"))
            return ScriptedResponse::ok("token=T2&code=0000");
        if (request.body.startsWith("username=bad"))
            return ScriptedResponse::ok("code=1002&token=EVIL");
        if (request.body.startsWith("username=notoken"))
            return ScriptedResponse::ok("code=0000");
        return ScriptedResponse::ok("code=0000");
    });
    QSignalSpy login(api.data(), &Api::successLogin);
    QSignalSpy refused(api.data(), &Api::notMatchPassword);
    // Makes a gated request and returns the token header it carried.
    const auto tokenSent = [this] {
        api->oss(1, QStringLiteral("m"), QStringLiteral("n"));
        return waitForRequest().header("Api-Token");
    };

    QCOMPARE(session->token(), QString());
    api->login(QStringLiteral("first"), QStringLiteral("p"));
    QVERIFY(login.wait());
    QCOMPARE(login.last().first().toString(), QStringLiteral("first"));
    QCOMPARE(tokenSent(), QByteArray("T1"));

    // A refused login keeps the earlier token and ignores the token in its own reply.
    api->login(QStringLiteral("bad"), QStringLiteral("p"));
    QVERIFY(refused.wait());
    QCOMPARE(session->token(), QStringLiteral("T1"));

    api->login(QStringLiteral("second"), QStringLiteral("p"));
    QVERIFY(login.wait());
    QCOMPARE(tokenSent(), QByteArray("T2"));

    // A successful login without a token leaves the token empty, but the header is still sent.
    api->login(QStringLiteral("notoken"), QStringLiteral("p"));
    QVERIFY(login.wait());
    const RecordedRequest request = [&] {
        api->download(QStringLiteral("1"));
        return waitForRequest();
    }();
    QVERIFY(request.hasHeader("Api-Token"));
    QCOMPARE(request.header("Api-Token"), QByteArray());
}

void TestApi::loginCompletionFollowsSuccessLogin()
{
    // The first login fails with 1001 and the second succeeds.
    server->enqueue(ScriptedResponse::ok("code=1001&token=T"));
    server->enqueue(ScriptedResponse::ok("code=0000&token=T"));
    QStringList order;
    QList<LoginResult> results;
    QObject scope;
    // scope ends the connections and the completion calls when this test returns.
    connect(api.data(), &Api::successLogin, &scope, [&order] { order << "successLogin"; }); // clazy:exclude=lambda-in-connect
    const auto done = [&order, &results](const LoginResult &result) {
        order << "completion";
        results.append(result);
    };

    // The form of login that takes a context object and a completion called with a LoginResult.
    api->login(QStringLiteral("张三"), QStringLiteral("错"), &scope, done);
    QTRY_COMPARE(results.size(), 1);
    api->login(QStringLiteral("张三"), QStringLiteral("密码"), &scope, done);
    QTRY_COMPARE(results.size(), 2);

    // A failed login calls only its completion; a successful one emits successLogin before its
    // completion runs.
    QCOMPARE(order, (QStringList{"completion", "successLogin", "completion"}));
    QCOMPARE(results.at(0).outcome.reason, QStringLiteral("返回码 1001"));
    QVERIFY(results.at(1).outcome.succeeded());
    QCOMPARE(results.at(1).username, QStringLiteral("张三"));
    // The result holds the MD5 hex of the password's UTF-8 bytes.
    QCOMPARE(results.at(1).passwordMd5, md5Hex(QString("密码").toUtf8()));
}

void TestApi::spreadsheetIsWritten_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<QByteArray>("expected"); // file content afterwards
    QTest::addColumn<QString>("reason");      // of a failure

    // The explicit length keeps the embedded NULs, so the file must be written as raw bytes.
    const QByteArray sheet("PK\x03\x04\0binary\0sheet", 18);
    QTest::newRow("body written whole") << ScriptedResponse::ok(sheet) << sheet << QString();
    // An empty successful reply still replaces the file with an empty one.
    QTest::newRow("empty body gives empty file") << ScriptedResponse::ok(QByteArray()) << QByteArray() << QString();
    QTest::newRow("HTTP error keeps old file") << ScriptedResponse::withStatus(404, "not found") << QByteArray("old")
                                               << QStringLiteral("HTTP 404");
    QTest::newRow("dropped keeps old file") << ScriptedResponse::dropped() << QByteArray("old")
                                            << QStringLiteral("连接被关闭");
    // The body is cut short before its announced length, which counts as a closed connection.
    ScriptedResponse truncated = ScriptedResponse::ok(QByteArray(4096, 'x'));
    truncated.truncate = true;
    QTest::newRow("truncated keeps old file") << truncated << QByteArray("old") << QStringLiteral("连接被关闭");
}

void TestApi::spreadsheetIsWritten()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(QByteArray, expected);
    QFETCH(QString, reason);

    // A file named by a non-Latin name and holding old content already exists, so a failure can be
    // seen keeping it.
    const QString target = dir->filePath(QStringLiteral("编号1.xls"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // Every try gets the same answer: the network layer sends a request again
    // once when its connection closes unanswered.
    server->setHandler([response](const RecordedRequest &) { return response; });
    QSignalSpy finished(api.data(), &Api::finishExcel);
    api->excel(QStringLiteral("/sheets/1.xls"), target);
    QVERIFY(finished.wait());
    QCOMPARE(finished.count(), 1);
    // The first argument says whether the fetch succeeded; the second is the target path.
    QCOMPARE(finished.first().mid(0, 2), (QVariantList{reason.isEmpty(), target}));
    QCOMPARE(finished.first().last().value<TransferOutcome>().reason, reason);
    QCOMPARE([&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }(), expected);
    // Only the target file remains in the directory, with no temporary file left behind.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("编号1.xls")});
}

void TestApi::unwritableSpreadsheetIsLogged()
{
    // The folder does not exist, so the write must fail.
    const QString target = dir->filePath(QStringLiteral("missing-folder/1.xls"));
    server->enqueue(ScriptedResponse::ok("sheet"));
    // Catches log output, so the write failure can be checked for its message.
    MessageCatcher catcher;
    QSignalSpy finished(api.data(), &Api::finishExcel);
    api->excel(QStringLiteral("/1.xls"), target);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().mid(0, 2), (QVariantList{false, target}));
    QCOMPARE(finished.first().last().value<TransferOutcome>().reason, QStringLiteral("写入失败"));
    QVERIFY(catcher.contains(QStringLiteral("Cannot write spreadsheet: \"%1\"").arg(target)));
    QVERIFY(!QFile::exists(target));
    // The missing folder is not created to make the write succeed.
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("missing-folder"))));
}

// Runs the tests with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestApi)
#include "tst_api.moc"
