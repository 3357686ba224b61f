#include "gui/uicontroller.h"

#include "api/api.h"
#include "api/session.h"
#include "base/config.h"
#include "base/resulttext.h"
#include "base/userstate.h"
#include "batch/accountlogin.h"
#include "batch/download/downloadrun.h"
#include "batch/historyquery.h"
#include "batch/sendpolicy.h"
#include "batch/upload/uploadrun.h"
#include "desktop/singleinstance.h"
#include "gui/downloadwidget.h"
#include "gui/loginwidget.h"
#include "gui/mainwindow.h"
#include "gui/noticebox.h"
#include "gui/proxypassworddialog.h"
#include "gui/tray/trayicon.h"
#include "gui/upload2widget.h"
#include "net/meterednetwork.h"
#include "net/networksetup.h"
#include "storage/ossapi.h"
#include "store/credentialstore.h"
#include "store/database.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QMessageBox>

namespace {

// Told once, the first time a window goes to the tray.
constexpr QLatin1String TOLD_IN_TRAY("desktop/toldInTray");

} // namespace

UIController::UIController(Database *database, NetworkSetup &network, QObject *parent)
    : QObject(parent)
    , database(database)
    , network(network)
    , api(new Api(network, this))
    , session(new Session(api, this))
    , credentials(new CredentialStore(*database, readConfig(QStringLiteral("/Server/domain")).toString(), this))
    , accountLogin(new AccountLogin(api, database, credentials, this))
    , metered(new MeteredNetwork(this))
    , sending(new SendPolicy(session, &network, this))
    , history(std::make_unique<HistoryQuery>(*database))
    , loginWidget(new LoginWidget(accountLogin))
    , mainWindow(new MainWindow(api, sending, database, *history, network))
    , monitor(new RunMonitor(mainWindow->uploadPage()->uploadRun(), mainWindow->downloadPage()->downloadRun(),
                             sending, &policy, this))
    , tray(new TrayIcon(monitor, this))
{
    // The requests that carry the token wait at the session while it renews or has lapsed.
    api->setGate(session);
    sending->setMeteredNetwork(metered);
    sending->setPauseOnMetered(NetworkSetup::rememberedPauseOnMetered());
    // A pause from the tray holds across a restart until its time has passed.
    sending->rememberMemberPause();
    connect(credentials, &CredentialStore::keychainUnavailable, this, [this](const QString &text) {
        // A start in the background opens no box: the tray says it, and the log keeps it.
        if (!background) {
            showMessage(text);
            return;
        }
        qInfo().noquote() << text;
        if (tray->isVisible())
            tray->showMessage(text);
    });
    // A digest an older release left in zam.dat moves into the keychain.
    credentials->migrate(this, {});
    session->setCredentialReader(
        [this](const QString &username, const QObject *context, std::function<void(const QString &)> done) {
            accountLogin->readRememberedDigest(username, context, std::move(done));
        });
    connect(api, &Api::siteMessage, this, &UIController::siteMessage);
    connect(session, &Session::lapsed, this, &UIController::loginLapsed);
    connect(api, &Api::successLogin, this, &UIController::successLogin);
    connect(mainWindow, &MainWindow::changeUser, this, &UIController::changeUser);
    // A box per problem while it is open: a certificate failure repeated by
    // every picture of a run gives one.
    connect(&network, &NetworkSetup::problem, this, [this](const QString &text) { showMessage(shownReason(text)); });
    network.setCredentialsAsker(&ProxyPasswordDialog::ask);

    policy.setEnabled(NotificationPolicy::rememberedEnabled());
    mainWindow->setDesktopOptions(&policy, nullptr);
    connect(monitor, &RunMonitor::notify, this, &UIController::notify);
    connect(tray, &TrayIcon::showWindowRequested, this, &UIController::showWindow);
    connect(tray, &TrayIcon::quitRequested, this, &UIController::quitAsked);
    connect(tray, &TrayIcon::messageClicked, this, [this] {
        showWindow();
        if (lastTopic == RunMonitor::Topic::Failed && screen == Screen::Main)
            mainWindow->showUploadPage();
    });
    // The program ends when the member says so, not when its last window
    // hides: with the tray, a closed window only goes there, and a box
    // closed while the window is hidden must not end a watch.
    QApplication::setQuitOnLastWindowClosed(false);
    mainWindow->installEventFilter(this);
    loginWidget->installEventFilter(this);
    trayTimer.setInterval(TRAY_POLL_MS);
    connect(&trayTimer, &QTimer::timeout, this, &UIController::lookForTray);
}

UIController::~UIController()
{
    // The windows first: the pages' runs call off their requests through the
    // clients as they go. The monitor and the tray follow the runs. The site
    // client and then its session, the first children, go right after.
    delete tray;
    delete monitor;
    delete mainWindow;
    delete loginWidget;
}

void UIController::answerSecondStarts(SingleInstance *instance)
{
    connect(instance, &SingleInstance::showRequested, this, &UIController::showWindow);
}

void UIController::setAutostart(Autostart *autostart)
{
    mainWindow->setDesktopOptions(&policy, autostart);
}

void UIController::setTrayWait(int waitMs, int pollMs)
{
    trayWaitMs = waitMs;
    trayTimer.setInterval(pollMs);
}

void UIController::start(StartMode mode)
{
    background = mode == StartMode::Background;
    // Without a remembered account there is nobody to log in: the page it is.
    if (!background || !loginWidget->autoLoginStarted())
        showWindow();
    if (configFilePath().isEmpty())
        showMessage(configNotFoundText());
    const QString addressProblem = siteAddressProblem();
    if (!addressProblem.isEmpty())
        showMessage(addressProblem);
    const QString certificateProblem = network.readConfigFile();
    if (!certificateProblem.isEmpty())
        showMessage(certificateProblem);
    // A malformed timetable is named; the rest of the settings hold, and so
    // does whatever timetable could be read.
    QString scheduleProblem;
    sending->setSchedule(NetworkSetup::rememberedSchedule(&scheduleProblem));
    if (!scheduleProblem.isEmpty())
        showMessage(scheduleProblem);
    // Nothing is remembered without it, but the program starts all the same.
    if (!database->problem().isEmpty())
        showMessage(database->problem());
    trayDeadline.setRemainingTime(trayWaitMs);
    lookForTray();
    if (!tray->isVisible())
        trayTimer.start();
}

void UIController::lookForTray()
{
    if (TrayIcon::isAvailable()) {
        trayTimer.stop();
        tray->show();
        return;
    }
    if (!trayDeadline.hasExpired())
        return;
    trayTimer.stop();
    // No tray to live in: a start in the background shows its window after all.
    if (background) {
        background = false;
        showWindow();
    }
}

void UIController::showMessage(const QString &text, std::function<void()> afterClose)
{
    // Never blocks: replies keep being handled while the box is open, and a
    // failure that repeats while it is open adds no second box.
    NoticeBox::show(text, this, std::move(afterClose));
}

void UIController::showWindow()
{
    background = false;
    QWidget *window = screen == Screen::Main ? static_cast<QWidget *>(mainWindow) : loginWidget;
    window->show();
    window->raise();
    window->activateWindow();
    if (screen == Screen::Main)
        monitor->looked();
}

void UIController::showLogin()
{
    screen = Screen::Login;
    mainWindow->hide();
    showWindow();
}

void UIController::successLogin()
{
    loginWidget->hide();
    screen = Screen::Main;
    if (!background) {
        showWindow();
        return;
    }
    // Started at login: the last watch goes on in the tray. Without a folder
    // to watch there is nothing to do out of sight.
    if (!mainWindow->uploadPage()->resumeWatch())
        showWindow();
}

void UIController::siteMessage(SiteMessage message)
{
    const QString text = siteMessageText(message);
    switch (message) {
    case SiteMessage::TokenError:
        loginLapsed();
        break;
    case SiteMessage::VersionError:
        monitor->tell(text, RunMonitor::Topic::VersionNeeded);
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
        // A start in the background whose login failed needs the member.
        if (background && screen == Screen::Login)
            showWindow();
        showMessage(text);
        break;
    }
}

void UIController::loginLapsed()
{
    showMessage(siteMessageText(SiteMessage::TokenError), [this] { showLogin(); });
}

void UIController::changeUser()
{
    showLogin();
}

bool UIController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && (watched == mainWindow || watched == loginWidget)) {
        if (!mayClose()) {
            event->ignore();
            return true;
        }
        // Closed with nothing under way: the program ends, as it always has.
        QTimer::singleShot(0, this, &UIController::quitNow);
    }
    return QObject::eventFilter(watched, event);
}

bool UIController::mayClose()
{
    if (quitting || !monitor->isBusy())
        return true;
    if (tray->isVisible()) {
        mainWindow->hide();
        loginWidget->hide();
        if (!UserState::value(TOLD_IN_TRAY).toBool()) {
            UserState::setValue(TOLD_IN_TRAY, true);
            tray->showMessage(tr("程序仍在后台运行，可从托盘图标打开"));
        }
        return false;
    }
    quitAsked();
    return false;
}

void UIController::quitAsked()
{
    if (!monitor->isBusy()) {
        quitNow();
        return;
    }
    // One question at a time; an answered one is on its way out.
    if (quitQuestion && quitQuestion->isVisible()) {
        quitQuestion->raise();
        return;
    }
    const QString question = monitor->isUploading() ? tr("正在上传，确定要停止并退出吗？")
                                                    : tr("正在下载，确定要停止并退出吗？");
    quitQuestion = new QMessageBox(QMessageBox::Question, tr("提示"), question, QMessageBox::Yes | QMessageBox::No);
    quitQuestion->setObjectName(QStringLiteral("quitQuestion"));
    quitQuestion->setAttribute(Qt::WA_DeleteOnClose);
    quitQuestion->setDefaultButton(QMessageBox::No);
    connect(quitQuestion, &QMessageBox::finished, this, [this](int answer) {
        if (answer == QMessageBox::Yes)
            quitNow();
    });
    // Never blocks: the run goes on while the member decides.
    quitQuestion->open();
}

void UIController::quitNow()
{
    quitting = true;
    // As the stop buttons do: requests called off, every picture's state and
    // the queue written, no file left half-written.
    mainWindow->uploadPage()->uploadRun()->stop();
    mainWindow->downloadPage()->downloadRun()->stop();
    mainWindow->hide();
    loginWidget->hide();
    QCoreApplication::quit();
}

void UIController::notify(const QString &text, RunMonitor::Topic topic)
{
    if (!tray->isVisible())
        return;
    lastTopic = topic;
    tray->showMessage(text);
}
