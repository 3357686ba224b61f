/*
 * Drives the login page end to end against a local test HTTP server, checking the form bodies that
 * server records. Each test builds a fresh Api with a Session gate, a CredentialStore, an
 * AccountLogin and a LoginWidget through makePage, then acts on the widgets. init empties the user
 * table, answers every request with one fixed reply and writes a site config pointing at the
 * server. cleanup tears the objects down page first, so nothing outlives what it points at.
 * Widgets are found by echo mode, label text or object name rather than through the page's own
 * interface.
 */
#include "api/api.h"
#include "api/session.h"
#include "batch/accountlogin.h"
#include "gui/loginwidget.h"
#include "net/networksetup.h"
#include "store/accountstore.h"
#include "store/credentialstore.h"
#include "store/database.h"
#include "accessiblenames.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <memory>

namespace {

// Hex digest of the UTF-8 bytes, compared with the password part of the form body;
// md5Hex(QString()) is the digest of zero bytes, which is what an empty password field produces.
QByteArray md5Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
}

// The href of the only link in a rich-text label, as the label's own parser reads it.
QString linkTarget(const QLabel *label)
{
    QTextDocument document;
    document.setHtml(label->text());
    // Walks blocks and then fragments in document order and stops at the first anchor, so with
    // several links only the first href is returned.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor())
                return format.anchorHref();
        }
    }
    // Empty when no fragment carries an anchor, which makes the link comparisons fail rather than
    // crash.
    return {};
}

} // namespace

// Receives the URLs that the page hands to the desktop, in place of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Appended in click order, so the test can tell which link was opened first.
    QList<QUrl> urls;

public Q_SLOTS:
    // QDesktopServices finds this by the slot name passed to setUrlHandler, so it must stay a slot
    // taking a const QUrl reference.
    void openUrl(const QUrl &url) { urls.append(url); }
};

// One Database is opened once in initTestCase and shared by all tests; everything else is rebuilt
// per test by makePage and freed in cleanup.
class TestLoginWidget : public QObject
{
    Q_OBJECT

    NetworkSetup network;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void buildsItsWidgetsWithTheirTexts();
    void withoutRememberedAccountWaitsAndSendsNothing();
    void autoLoginTakesTheFirstRememberedAccount();
    void loginSendsTheFieldsUnchanged_data();
    void loginSendsTheFieldsUnchanged();
    void everyClickSendsOneRequest();
    void enterMovesOnToThePasswordThenLogsIn();
    void keyboardReachesEveryControlInPageOrder();
    void linksPointAtTheSitePages_data();
    void linksPointAtTheSitePages();
    void clickingALinkOpensItOnTheDesktop();

private:
    LoginWidget *makePage();
    QLineEdit *usernameEdit() const;
    QLineEdit *passwordEdit() const;
    QLabel *labelWithText(const QString &fragment) const;

    // Declared before database, so by the language's reverse destruction order it is destroyed
    // after it, and the directory outlives the database opened inside it.
    QTemporaryDir dataDir;
    Database database;
    // Held by unique_ptr so cleanup can reset each object explicitly and in dependency order.
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<Api> api;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<AccountLogin> accountLogin;
    std::unique_ptr<LoginWidget> page;
};

void TestLoginWidget::initTestCase()
{
    QVERIFY(dataDir.isValid());
    QVERIFY(database.open(dataDir.path()));
}

void TestLoginWidget::init()
{
    QSqlQuery query(database.connection());
    // Clears remembered accounts so only tests that insert users see an auto-login.
    QVERIFY(query.exec(QStringLiteral("delete from user")));
    server = std::make_unique<TestHttpServer>();
    // Every request gets the same reply; the tests only count and inspect the requests, never the
    // outcome.
    server->setHandler([](const RecordedRequest &) { return ScriptedResponse::ok("code=1002"); });
    // The page's links take their prefix from this config, which is why the link-click test
    // expects the server's base URL.
    writeSiteConfig(server->baseUrl());
}

void TestLoginWidget::cleanup()
{
    // Reverse of the build order in makePage: the page before the AccountLogin it points at, that
    // before the Api and credentials, and the server last.
    page.reset();
    accountLogin.reset();
    credentials.reset();
    api.reset();
    server.reset();
    removeSiteConfig();
}

// Builds the chain in dependency order. The LoginWidget constructor may start an auto-login at
// once, so accounts must already be stored before this call.
LoginWidget *TestLoginWidget::makePage()
{
    api = std::make_unique<Api>(network);
    api->setGate(new Session(api.get(), api.get())); // the gate of the requests that carry the token
    credentials = std::make_unique<CredentialStore>(database, server->baseUrl());
    accountLogin = std::make_unique<AccountLogin>(api.get(), &database, credentials.get());
    page = std::make_unique<LoginWidget>(accountLogin.get());
    return page.get();
}

// The first line edit in normal echo mode, which on this page is the user name field; nullptr if
// there is none.
QLineEdit *TestLoginWidget::usernameEdit() const
{
    for (QLineEdit *edit : page->findChildren<QLineEdit *>()) {
        if (edit->echoMode() == QLineEdit::Normal)
            return edit;
    }
    return nullptr;
}

// The first line edit in password echo mode; nullptr if there is none.
QLineEdit *TestLoginWidget::passwordEdit() const
{
    for (QLineEdit *edit : page->findChildren<QLineEdit *>()) {
        if (edit->echoMode() == QLineEdit::Password)
            return edit;
    }
    return nullptr;
}

// Matches against the raw label text, markup included, and returns the first match in findChildren
// order.
QLabel *TestLoginWidget::labelWithText(const QString &fragment) const
{
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (label->text().contains(fragment))
            return label;
    }
    return nullptr;
}

void TestLoginWidget::buildsItsWidgetsWithTheirTexts()
{
    makePage();
    QCOMPARE(page->findChildren<QLineEdit *>().size(), 2);
    // Two field captions plus the two link labels looked up in linksPointAtTheSitePages.
    QCOMPARE(page->findChildren<QLabel *>().size(), 4);
    QVERIFY(labelWithText(QStringLiteral("用户名：")));
    QVERIFY(labelWithText(QStringLiteral("密  码：")));
    QVERIFY(usernameEdit());
    QVERIFY(passwordEdit());
    const QList<QPushButton *> buttons = page->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), QStringLiteral("登录"));
    QCOMPARE(page->layout()->contentsMargins(), QMargins(50, 50, 50, 50));
    // The page leaves title and size to the platform.
    QVERIFY(page->windowTitle().isEmpty());
    // Construction alone does not show the page; the tests that need geometry or focus call show
    // themselves.
    QVERIFY(!page->isVisible());

    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // Equal left and right edges mean both fields occupy the same layout column.
    QCOMPARE(passwordEdit()->geometry().left(), usernameEdit()->geometry().left());
    QCOMPARE(passwordEdit()->geometry().right(), usernameEdit()->geometry().right());
}

void TestLoginWidget::withoutRememberedAccountWaitsAndSendsNothing()
{
    makePage();
    QVERIFY(usernameEdit()->text().isEmpty());
    QVERIFY(passwordEdit()->text().isEmpty());

    // A click is the barrier: once its request has arrived, an auto-login sent
    // during construction would have arrived before it.
    QTest::mouseClick(page->findChild<QPushButton *>(), Qt::LeftButton);
    // QTRY_COMPARE keeps the event loop running while polling, so the asynchronous request has
    // time to arrive.
    QTRY_COMPARE(server->requestCount(), 1);
    // Even with empty fields a request goes out: a blank user name and the digest of an empty
    // string.
    QCOMPARE(server->requests().first().body, "username=&password=" + md5Hex(QString()));
}

void TestLoginWidget::autoLoginTakesTheFirstRememberedAccount()
{
    const QByteArray firstDigest = md5Hex(QStringLiteral("first secret"));
    AccountStore accounts(database);
    // The first account stored is the one auto-login must pick; the second is only there to prove
    // it is not chosen.
    QCOMPARE(accounts.insert(User{QStringLiteral("张三"), QString::fromLatin1(firstDigest)}), 1);
    QCOMPARE(accounts.insert(User{QStringLiteral("later"), QString::fromLatin1(md5Hex(QStringLiteral("x")))}), 1);

    // ignoreMessage swallows this debug line and fails the test if it is never printed, so it also
    // proves auto-login started.
    QTest::ignoreMessage(QtDebugMsg, "start auto login");
    makePage();

    // Filled in and sent during construction, before the page is ever shown.
    QCOMPARE(usernameEdit()->text(), QStringLiteral("张三"));
    // The stored digest is sent as it is, so the password field stays empty.
    QVERIFY(passwordEdit()->text().isEmpty());
    QVERIFY(!page->isVisible());

    QTRY_COMPARE(server->requestCount(), 1);
    const RecordedRequest &request = server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/index.php?m=api&f=login"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("Api-Version"), QByteArray("0.2"));
    // The login request goes out without an Api-Token header.
    QVERIFY(!request.hasHeader("Api-Token"));
    // The body carries the stored digest directly, not a digest of that digest.
    QCOMPARE(request.body, QStringLiteral("username=张三&password=").toUtf8() + firstDigest);
}

void TestLoginWidget::loginSendsTheFieldsUnchanged_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("sentName"); // as it is in the form body

    QTest::newRow("plain") << QStringLiteral("alice") << QStringLiteral("secret") << QByteArray("alice");
    // Blanks are not trimmed from either field.
    QTest::newRow("blanks kept") << QStringLiteral(" alice ") << QStringLiteral(" pass word ") << QByteArray(" alice ");
    // Separators that would break the form are escaped while the rest stays raw UTF-8: "李&四=1+"
    // becomes "李%26四=1%2B", with '=' left as it is.
    QTest::newRow("chinese and separators") << QStringLiteral("李&四=1+") << QStringLiteral("密码")
                                            << QStringLiteral("李%26四=1%2B").toUtf8();
    // A null password still sends the digest of an empty string.
    QTest::newRow("empty password") << QStringLiteral("bob") << QString() << QByteArray("bob");
}

void TestLoginWidget::loginSendsTheFieldsUnchanged()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArray, sentName);

    makePage();
    usernameEdit()->setText(username);
    passwordEdit()->setText(password);
    QTest::mouseClick(page->findChild<QPushButton *>(), Qt::LeftButton);

    QTRY_COMPARE(server->requestCount(), 1);
    // The password never appears in clear, only md5Hex of the typed text.
    QCOMPARE(server->requests().first().body, "username=" + sentName + "&password=" + md5Hex(password));
    // The page itself keeps its fields and its button as they were.
    QCOMPARE(usernameEdit()->text(), username);
    QCOMPARE(passwordEdit()->text(), password);
    // The button stays enabled after a click, which is what lets everyClickSendsOneRequest send
    // twice.
    QVERIFY(page->findChild<QPushButton *>()->isEnabled());
}

void TestLoginWidget::everyClickSendsOneRequest()
{
    makePage();
    QTest::keyClicks(usernameEdit(), QStringLiteral("alice"));
    QTest::keyClicks(passwordEdit(), QStringLiteral("pw"));
    auto *button = page->findChild<QPushButton *>();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);

    // Two clicks give two requests with identical bodies; repeated clicks are not merged.
    QTRY_COMPARE(server->requestCount(), 2);
    for (const RecordedRequest &request : server->requests())
        QCOMPARE(request.body, "username=alice&password=" + md5Hex(QStringLiteral("pw")));
}

void TestLoginWidget::enterMovesOnToThePasswordThenLogsIn()
{
    makePage();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // These lookups depend on the object names LoginWidget sets; renaming them breaks this test
    // and the tab-order test.
    auto *username = page->findChild<QLineEdit *>(QStringLiteral("usernameEdit"));
    auto *password = page->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
    QVERIFY(username && password);
    username->setFocus();
    QTest::keyClicks(username, QStringLiteral("alice"));
    // Enter in the user name field alone sends nothing: the password is still to come.
    QTest::keyClick(username, Qt::Key_Return);
    // The first Return only moves focus to the password field; no request is counted until the
    // second one.
    QTRY_VERIFY(password->hasFocus());
    QTest::keyClicks(password, QStringLiteral("pw"));
    QTest::keyClick(password, Qt::Key_Return);

    QTRY_COMPARE(server->requestCount(), 1);
    QCOMPARE(server->requests().first().body, "username=alice&password=" + md5Hex(QStringLiteral("pw")));
    // Key_Enter is accepted as well as Key_Return.
    QTest::keyClick(password, Qt::Key_Enter);
    QTRY_COMPARE(server->requestCount(), 2);
    // With both fields filled, Enter in the user name logs in too.
    QTest::keyClick(username, Qt::Key_Return);
    QTRY_COMPARE(server->requestCount(), 3);
    QCOMPARE(server->requests().last().body, "username=alice&password=" + md5Hex(QStringLiteral("pw")));
}

void TestLoginWidget::keyboardReachesEveryControlInPageOrder()
{
    makePage();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // An empty list means every control on the page has an accessible name.
    QCOMPARE(controlsWithoutAccessibleName(page.get()), QStringList());

    auto *username = page->findChild<QLineEdit *>(QStringLiteral("usernameEdit"));
    username->setFocus();
    QStringList order{QApplication::focusWidget()->objectName()};
    // Two Tab presses from the user name should reach the password and then the button, each
    // recorded by object name.
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(order, (QStringList{QStringLiteral("usernameEdit"), QStringLiteral("passwordEdit"), QStringLiteral("loginButton")}));
}

void TestLoginWidget::linksPointAtTheSitePages_data()
{
    QTest::addColumn<bool>("withConfig");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("prefix");

    // Each row gives the domain written to the config and the prefix expected in both hrefs.
    QTest::newRow("site domain") << true << QStringLiteral("http://www.zamtu.test")
                                 << QStringLiteral("http://www.zamtu.test");
    // A trailing slash is not stripped, so the href ends up with two slashes before index.php.
    QTest::newRow("trailing slash kept") << true << QStringLiteral("http://www.zamtu.test/")
                                         << QStringLiteral("http://www.zamtu.test/");
    // Without a config the links are bare paths that begin with "/index.php".
    QTest::newRow("no config.ini") << false << QString() << QString();
}

void TestLoginWidget::linksPointAtTheSitePages()
{
    QFETCH(bool, withConfig);
    QFETCH(QString, domain);
    QFETCH(QString, prefix);

    // init already wrote a config for the server, so it is removed first and each row decides for
    // itself.
    removeSiteConfig();
    if (withConfig)
        writeSiteConfig(domain);
    makePage();

    QLabel *forgot = labelWithText(QStringLiteral("忘记密码？"));
    QLabel *signUp = labelWithText(QStringLiteral("注册"));
    QVERIFY(forgot);
    QVERIFY(signUp);
    QCOMPARE(linkTarget(forgot), prefix + QStringLiteral("/index.php?c=user&f=retrieve"));
    QCOMPARE(linkTarget(signUp), prefix + QStringLiteral("/index.php?c=user&f=sign_in"));

    // Register on the left edge, forgot-password on the right.
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // The register label ends to the left of where the forgot-password label begins.
    QVERIFY(signUp->geometry().right() < forgot->geometry().left());
}

void TestLoginWidget::clickingALinkOpensItOnTheDesktop()
{
    UrlCatcher catcher;
    // Routes every http URL opened through QDesktopServices to the catcher instead of a browser,
    // until it is unset after the clicks.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "openUrl");

    makePage();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QLabel *signUp = labelWithText(QStringLiteral("注册"));
    QLabel *forgot = labelWithText(QStringLiteral("忘记密码？"));
    // The click lands at the centre of the label, on the link text, and the label passes the link
    // on to QDesktopServices.
    QTest::mouseClick(signUp, Qt::LeftButton, {}, signUp->rect().center());
    QTest::mouseClick(forgot, Qt::LeftButton, {}, forgot->rect().center());
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

    QCOMPARE(catcher.urls.size(), 2);
    // The prefix is the server's base URL because init wrote it as the site domain.
    QCOMPARE(catcher.urls.at(0), QUrl(server->baseUrl() + QStringLiteral("/index.php?c=user&f=sign_in")));
    QCOMPARE(catcher.urls.at(1), QUrl(server->baseUrl() + QStringLiteral("/index.php?c=user&f=retrieve")));
}

// QTEST_MAIN creates the QApplication that widgets need and runs each private slot as a test.
QTEST_MAIN(TestLoginWidget)
#include "tst_loginwidget.moc"
