/*
 * Checks how NetworkSetup, Api and Session work together: HTTPS trust through the system and the
 * config's CA file, how config.ini problems are reported, proxy credentials, and when the system
 * proxy is looked up again. The single NetworkSetup member is shared by every test. init resets
 * its proxy, credentials asker and trusted certificates, so nothing carries over from one test to
 * the next. Each test writes the site config, builds an Api over that shared network, gives it a
 * Session as its gate, and then logs in through the local helper.
 */
#include "api/api.h"
#include "api/session.h"
#include "base/config.h"
#include "net/networksetup.h"
#include "net/transferoutcome.h"

#include "testhttpserver.h"
#include "testproxy.h"
#include "testsupport.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Bounds how long logIn waits for an answer, so a silent client fails the test after 10 s instead
// of hanging it.
const int SIGNAL_TIMEOUT_MS = 10000;
// A successful login answer, code 0000 with a token; the scripted sites return it to every
// request.
const QByteArray LOGIN_ANSWER("code=0000&token=tok");
// The proxy demands these credentials; the user name also goes into the proxy URL, while the
// password has to come from the credentials asker.
const QByteArray PROXY_USER("member");
const QByteArray PROXY_PASSWORD("s3cret-proxy");

// Logs in through api and waits for the outcome.
LoginResult logIn(Api &api)
{
    // Stays default-constructed until the callback fills it; the outcome is overwritten only on
    // timeout.
    LoginResult result;
    bool done = false;
    // Passing &api as the context ties the callback's lifetime to the client.
    api.login(QStringLiteral("demo"), QStringLiteral("pw"), &api, [&](const LoginResult &answer) {
        result = answer;
        done = true;
    });
    // qWaitFor runs the event loop until done turns true or the timeout passes; on timeout a
    // transient outcome makes callers see a failure.
    if (!QTest::qWaitFor([&] { return done; }, SIGNAL_TIMEOUT_MS))
        result.outcome = TransferOutcome::transient(QStringLiteral("test: no answer"));
    return result;
}

} // namespace

// The site over HTTPS with the certificate checks, config.ini's address and
// CA file, and a proxy that asks for credentials, through the site client.
class TestNetworkSetup : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void init();
    void cleanup();

    void httpsSiteIsTrustedOnlyThroughItsCa_data();
    void httpsSiteIsTrustedOnlyThroughItsCa();
    void unusableCaFileIsNamed_data();
    void unusableCaFileIsNamed();
    void unusableSiteAddressIsNamedWithItsFile_data();
    void unusableSiteAddressIsNamedWithItsFile();
    void proxyCredentialsAreAskedOnceAndKept();
    void refusedProxyPasswordIsAskedAgainOnceThenFails();
    void proxyWithoutCredentialsFailsWithItsReason();
    void systemProxyIsLookedUpAgainWhenTheSettingsAreApplied();

private:
    // Lives as long as the test object, so a file written for one data row is still there for the
    // next.
    QTemporaryDir dir;
};

// Clearing the proxy, asker and trusted CAs keeps a proxy or CA set by one test from changing the
// next one's connections.
void TestNetworkSetup::init()
{
    forgetUserState();
    network.setProxy(ProxySettings{});
    network.setCredentialsAsker({});
    network.trustCertificatesIn({});
}

// Does everything init does, and also removes Network/caFile from the site config, which is
// otherwise left behind by the CA tests.
void TestNetworkSetup::cleanup()
{
    init();
    setSiteConfigValue(QStringLiteral("Network/caFile"), QVariant());
}

void TestNetworkSetup::httpsSiteIsTrustedOnlyThroughItsCa_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<bool>("succeeds");
    // A row with succeeds false expects a certificate failure before any request is sent.
    QTest::newRow("the test CA's certificate, caFile naming the CA") << "server" << true << true;
    QTest::newRow("the test CA's certificate, no caFile") << "server" << false << false;
    QTest::newRow("expired, caFile naming the CA") << "expired" << true << false;
    QTest::newRow("for another host, caFile naming the CA") << "wronghost" << true << false;
    // The file's CA comes on top of the system's, which stay trusted.
    QTest::newRow("a CA the system trusts, caFile naming the test CA") << "bysystemca" << true << true;
    QTest::newRow("a CA the system trusts, no caFile") << "bysystemca" << false << true;
}

void TestNetworkSetup::httpsSiteIsTrustedOnlyThroughItsCa()
{
    QFETCH(QString, certificate);
    QFETCH(bool, withCa);
    QFETCH(bool, succeeds);
    // bysystemca rows need the second test CA in the system store, and that is signalled only
    // through ZAMTU_TEST_SYSTEM_CA.
    if (certificate == QLatin1String("bysystemca") && qEnvironmentVariableIsEmpty("ZAMTU_TEST_SYSTEM_CA"))
        QSKIP("the system does not trust the second test CA here (tests/support/with-system-ca.sh)");

    TestHttpServer site;
    QVERIFY(site.serveTls(certificate));
    site.setHandler([](const RecordedRequest &) { return ScriptedResponse::ok(LOGIN_ANSWER); });
    writeSiteConfig(site.baseUrl());
    QVERIFY(site.baseUrl().startsWith(QLatin1String("https://")));
    // An empty QVariant leaves caFile unset, as cleanup also relies on.
    setSiteConfigValue(QStringLiteral("Network/caFile"), withCa ? TestHttpServer::testCaFile() : QVariant());
    // Both checks must come back empty, so any failure later on comes from the TLS handshake and
    // not from the config.
    QCOMPARE(siteAddressProblem(), QString());
    QCOMPARE(network.readConfigFile(), QString());

    Api api(network);

    Session apiSession(&api);
    // The session is set as the gate before the first request goes out.
    api.setGate(&apiSession);
    // The spies are made before logging in, so they catch signals raised during the handshake.
    QSignalSpy problems(&network, &NetworkSetup::problem);
    QSignalSpy serverErrors(&api, &Api::serverError);
    const LoginResult result = logIn(api);
    QCOMPARE(result.outcome.succeeded(), succeeds);
    if (succeeds) {
        QCOMPARE(site.requestCount(), 1);
        QCOMPARE(api.account(), QStringLiteral("demo"));
        QCOMPARE(problems.count(), 0);
        return;
    }
    // A certificate failure is classed as Unreachable. Its reason is the certificate prefix
    // followed by the specific error, hence the size check.
    QCOMPARE(result.outcome.kind, TransferOutcome::Unreachable);
    QVERIFY2(result.outcome.reason.startsWith(TransferOutcome::certificateErrorPrefix()), qPrintable(result.outcome.reason));
    QVERIFY(result.outcome.reason.size() > TransferOutcome::certificateErrorPrefix().size());
    QCOMPARE(problems.count(), 1);
    // The problem signal carries exactly the text the caller got.
    QCOMPARE(problems.first().first().toString(), result.outcome.reason);
    // Told in its own words, not as the site's failure.
    QCOMPARE(serverErrors.count(), 0);
    // Nothing was sent to the host whose certificate failed.
    QCOMPARE(site.requestCount(), 0);
    // The client did reach the server: the handshake failed, not the connection.
    QVERIFY(site.failedHandshakes() >= 1);
}

void TestNetworkSetup::unusableCaFileIsNamed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("problemStart");
    QTest::newRow("missing") << QByteArray() << false << "无法读取证书文件：";
    QTest::newRow("no certificate in it") << QByteArray("not a certificate\n") << true << "证书文件中没有证书：";
}

void TestNetworkSetup::unusableCaFileIsNamed()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QString, problemStart);

    // The non-ASCII file name checks that the path survives into the message as written, with
    // native separators.
    const QString path = dir.filePath(QStringLiteral("私有CA.pem"));
    // The directory is shared between rows, so the missing row has to remove the file the other
    // row wrote.
    QFile::remove(path);
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    writeSiteConfig(QStringLiteral("https://www.zamtu.test"));
    setSiteConfigValue(QStringLiteral("Network/caFile"), path);
    const QString problem = network.readConfigFile();
    QVERIFY2(problem.startsWith(problemStart), qPrintable(problem));
    QVERIFY2(problem.contains(QDir::toNativeSeparators(path)), qPrintable(problem));
    // The message names both the unusable CA file and the config file that points to it.
    QVERIFY2(problem.contains(QDir::toNativeSeparators(configFilePath())), qPrintable(problem));
}

void TestNetworkSetup::unusableSiteAddressIsNamedWithItsFile_data()
{
    QTest::addColumn<QVariant>("domain");
    QTest::addColumn<bool>("usable");
    QTest::newRow("http") << QVariant(QStringLiteral("http://www.zamtu.test")) << true;
    QTest::newRow("https with a port") << QVariant(QStringLiteral("https://127.0.0.1:8443")) << true;
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("no scheme") << QVariant(QStringLiteral("www.zamtu.test")) << false;
    QTest::newRow("ftp") << QVariant(QStringLiteral("ftp://www.zamtu.test")) << false;
    QTest::newRow("no host") << QVariant(QStringLiteral("https://")) << false;
}

void TestNetworkSetup::unusableSiteAddressIsNamedWithItsFile()
{
    QFETCH(QVariant, domain);
    QFETCH(bool, usable);
    // Starting from an empty address lets each row set Server/domain alone; the missing row's
    // empty QVariant leaves it unset.
    writeSiteConfig(QString());
    setSiteConfigValue(QStringLiteral("Server/domain"), domain);
    const QString problem = siteAddressProblem();
    // An address counts as usable exactly when no problem text comes back.
    QCOMPARE(problem.isEmpty(), usable);
    if (!usable)
        QVERIFY2(problem.contains(QDir::toNativeSeparators(configFilePath())), qPrintable(problem));
}

void TestNetworkSetup::proxyCredentialsAreAskedOnceAndKept()
{
    TestHttpServer site;
    site.setHandler([](const RecordedRequest &) { return ScriptedResponse::ok(LOGIN_ANSWER); });
    // The proxy forwards every connection to the local site's port, whatever host the request
    // names.
    TestProxy proxy(site.port());
    proxy.requireCredentials(PROXY_USER, PROXY_PASSWORD);
    // The proxy relays whatever host is named.
    writeSiteConfig(QStringLiteral("http://www.zamtu.test"));
    QString error;
    // The URL carries only the user name, so the password has to come from the asker.
    network.setProxy(*ProxySettings::fromUrl(proxy.url(QString::fromLatin1(PROXY_USER)), &error));

    int asked = 0;
    network.setCredentialsAsker(
        [&](const QNetworkProxy &, QString &user, QString &password, bool refused) {
            ++asked;
            // The asker refuses after a refusal or for a different user, so a second ask could
            // never lead to a success.
            if (refused || user != QString::fromLatin1(PROXY_USER))
                return false;
            password = QString::fromLatin1(PROXY_PASSWORD);
            return true;
        });

    Api first(network);

    Session firstSession(&first);
    first.setGate(&firstSession);
    QVERIFY(logIn(first).outcome.succeeded());
    // A second client over the same NetworkSetup must log in without another ask, which shows the
    // credentials are kept by the network.
    Api second(network);
    Session secondSession(&second); // another client later in the program's life
    second.setGate(&secondSession);
    QVERIFY(logIn(second).outcome.succeeded());
    QCOMPARE(asked, 1);
    QCOMPARE(site.requestCount(), 2);
    // Through a proxy the request target is the absolute URL of the configured host.
    QVERIFY(site.requests().first().target.startsWith("http://www.zamtu.test/index.php"));
    // The proxy first refused without credentials, which is what made the asker run.
    QVERIFY(proxy.refusals() >= 1);
    // Basic authorization is the base64 of user:password, for example member:s3cret-proxy.
    QVERIFY(proxy.authorizations().contains("Basic " + QByteArray(PROXY_USER + ':' + PROXY_PASSWORD).toBase64()));
}

void TestNetworkSetup::refusedProxyPasswordIsAskedAgainOnceThenFails()
{
    TestHttpServer site;
    site.setHandler([](const RecordedRequest &) { return ScriptedResponse::ok(LOGIN_ANSWER); });
    TestProxy proxy(site.port());
    proxy.requireCredentials(PROXY_USER, PROXY_PASSWORD);
    writeSiteConfig(QStringLiteral("http://www.zamtu.test"));
    QString error;
    network.setProxy(*ProxySettings::fromUrl(proxy.url(QString::fromLatin1(PROXY_USER)), &error));

    QList<bool> asks; // whether each ask followed a refusal
    // The asker always answers with a wrong password, so the proxy keeps refusing it.
    network.setCredentialsAsker([&](const QNetworkProxy &, QString &, QString &password, bool refused) {
        asks.append(refused);
        password = QStringLiteral("wrong");
        return true;
    });
    QSignalSpy problems(&network, &NetworkSetup::problem);
    Api api(network);
    Session apiSession(&api);
    api.setGate(&apiSession);
    const LoginResult result = logIn(api);
    QCOMPARE(result.outcome.kind, TransferOutcome::Unreachable);
    QCOMPARE(result.outcome.reason, TransferOutcome::proxyAuthenticationText());
    // Exactly two asks: the first not after a refusal, the second after one; after that the login
    // fails.
    QCOMPARE(asks, (QList<bool>{false, true}));
    QCOMPARE(site.requestCount(), 0);
    QVERIFY(!problems.isEmpty());
    // The last problem reported names the proxy authentication.
    QCOMPARE(problems.last().first().toString(), QStringLiteral("代理需要认证"));

    // Not asked again for the rest of the program's life.
    QVERIFY(!logIn(api).outcome.succeeded());
    // A later login fails without asking again.
    QCOMPARE(asks.size(), 2);
}

void TestNetworkSetup::proxyWithoutCredentialsFailsWithItsReason()
{
    TestHttpServer site;
    TestProxy proxy(site.port());
    proxy.requireCredentials(PROXY_USER, PROXY_PASSWORD);
    writeSiteConfig(QStringLiteral("http://www.zamtu.test"));
    QString error;
    // No user name and no asker, so the client has nothing to answer the proxy's demand with.
    network.setProxy(*ProxySettings::fromUrl(proxy.url(), &error));
    Api api(network);
    Session apiSession(&api);
    api.setGate(&apiSession);
    QSignalSpy serverErrors(&api, &Api::serverError);
    const LoginResult result = logIn(api);
    QCOMPARE(result.outcome.reason, QStringLiteral("代理需要认证"));
    QCOMPARE(serverErrors.count(), 0);
    QCOMPARE(site.requestCount(), 0);
    // Nothing reached the site through the proxy.
    QCOMPARE(proxy.relayed(), 0);
}

// The system's answer is kept for a while, but never past a change of the
// program's own settings: applied again, they ask the system again. Each
// proxy counts the connections it relayed.
void TestNetworkSetup::systemProxyIsLookedUpAgainWhenTheSettingsAreApplied()
{
    TestHttpServer site;
    site.setHandler([](const RecordedRequest &) { return ScriptedResponse::ok(LOGIN_ANSWER); });
    TestProxy systemBefore(site.port());
    TestProxy manual(site.port());
    TestProxy systemAfter(site.port());
    writeSiteConfig(QStringLiteral("http://www.zamtu.test"));
    const QByteArray before = qgetenv("http_proxy");
    // The scope guard puts http_proxy back on every exit from this test, including a failed check.
    const auto restore = qScopeGuard([&before] { qputenv("http_proxy", before); });
    qputenv("http_proxy", systemBefore.url().toUtf8());
    // Empty ProxySettings selects the system proxy, which here is read from http_proxy.
    network.setProxy(ProxySettings{});

    Api api(network);
    Session session(&api);
    api.setGate(&session);
    QVERIFY(logIn(api).outcome.succeeded());
    // Two logins in a row, both through the same looked-up proxy.
    QVERIFY(logIn(api).outcome.succeeded());
    const int relayedBefore = systemBefore.relayed();
    QVERIFY(relayedBefore > 0);

    // A manual proxy counts at once, whatever the system said before.
    QString error;
    network.setProxy(*ProxySettings::fromUrl(manual.url(), &error));
    QVERIFY(logIn(api).outcome.succeeded());
    QVERIFY(manual.relayed() > 0);

    // Back to the system's proxy, which has changed meanwhile.
    qputenv("http_proxy", systemAfter.url().toUtf8());
    network.setProxy(ProxySettings{});
    // The manual proxy's count is taken after switching back, so any later growth would show it
    // was still in use.
    const int relayedManual = manual.relayed();
    QVERIFY(logIn(api).outcome.succeeded());
    QVERIFY(systemAfter.relayed() > 0);
    QCOMPARE(systemBefore.relayed(), relayedBefore);
    QCOMPARE(manual.relayed(), relayedManual);
    // Four logins, each one request at the site, whichever proxy relayed it.
    QCOMPARE(site.requestCount(), 4);
}

// Runs without a GUI application object; networking and timers need only an event loop.
QTEST_GUILESS_MAIN(TestNetworkSetup)
#include "tst_networksetup.moc"
