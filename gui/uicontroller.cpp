#include "gui/uicontroller.h"

#include "api/api.h"
#include "api/session.h"
#include "base/config.h"
#include "base/networksetup.h"
#include "batch/accountlogin.h"
#include "gui/loginwidget.h"
#include "gui/mainwindow.h"
#include "gui/noticebox.h"
#include "gui/proxypassworddialog.h"
#include "storage/ossapi.h"
#include "store/credentialstore.h"
#include "store/database.h"

#include <QCoreApplication>

UIController::UIController(Database *database, NetworkSetup &network, QObject *parent)
    : QObject(parent)
    , database(database)
    , network(network)
    , api(new Api(network))
    , session(new Session(api, api))
    , credentials(new CredentialStore(*database, readConfig(QStringLiteral("/Server/domain")).toString(), this))
    , accountLogin(new AccountLogin(api, database, credentials, this))
    , loginWidget(new LoginWidget(accountLogin))
    , mainWindow(new MainWindow(api, database, network))
{
    connect(credentials, &CredentialStore::keychainUnavailable, this, [this](const QString &text) { showMessage(text); });
    // A digest an older release left in zam.dat moves into the keychain.
    credentials->migrate(this, {});
    session->setCredentialReader(
        [this](const QString &username, const QObject *context, std::function<void(const QString &)> done) {
            accountLogin->readRememberedDigest(username, context, std::move(done));
        });
    connect(api, &Api::siteMessage, this, &UIController::siteMessage);
    connect(api, &Api::successLogin, this, &UIController::successLogin);
    connect(mainWindow, &MainWindow::changeUser, this, &UIController::changeUser);
    // A box per problem while it is open: a certificate failure repeated by
    // every picture of a run gives one.
    connect(&network, &NetworkSetup::problem, this, [this](const QString &text) { showMessage(text); });
    network.setCredentialsAsker(&ProxyPasswordDialog::ask);
}

UIController::~UIController()
{
    // The windows first: the pages' runs call off their requests through the
    // clients as they go.
    delete mainWindow;
    delete loginWidget;
    delete api;
}

void UIController::start()
{
    loginWidget->show();
    if (configFilePath().isEmpty())
        showMessage(configNotFoundText());
    const QString addressProblem = siteAddressProblem();
    if (!addressProblem.isEmpty())
        showMessage(addressProblem);
    const QString certificateProblem = network.readConfigFile();
    if (!certificateProblem.isEmpty())
        showMessage(certificateProblem);
    // Nothing is remembered without it, but the program starts all the same.
    if (!database->problem().isEmpty())
        showMessage(database->problem());
}

void UIController::showMessage(const QString &text, std::function<void()> afterClose)
{
    // Never blocks: replies keep being handled while the box is open, and a
    // failure that repeats while it is open adds no second box.
    NoticeBox::show(text, this, std::move(afterClose));
}

void UIController::showLogin()
{
    mainWindow->hide();
    loginWidget->show();
}

void UIController::successLogin()
{
    loginWidget->hide();
    mainWindow->show();
}

void UIController::siteMessage(SiteMessage message)
{
    const QString text = siteMessageText(message);
    switch (message) {
    case SiteMessage::TokenError:
        showMessage(text, [this] { showLogin(); });
        break;
    case SiteMessage::VersionError:
        showMessage(text, [this] {
            mainWindow->hide();
            loginWidget->hide();
            // With no window left the member has no way to end the program: end it here.
            QCoreApplication::quit();
        });
        break;
    case SiteMessage::ServerError:
    case SiteMessage::NoSuchAccount:
    case SiteMessage::WrongPassword:
    case SiteMessage::NoSuchNumber:
    case SiteMessage::NumberExpired:
        showMessage(text);
        break;
    }
}

void UIController::changeUser()
{
    showLogin();
}
