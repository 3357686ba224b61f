#include "gui/uicontroller.h"

#include "api/api.h"
#include "base/config.h"
#include "gui/loginwidget.h"
#include "gui/mainwindow.h"
#include "gui/noticebox.h"
#include "storage/ossapi.h"
#include "store/database.h"

#include <QCoreApplication>

UIController::UIController(Database *database, QObject *parent)
    : QObject(parent)
    , database(database)
    , api(new Api)
    , ossApi(new OSSApi)
    , loginWidget(new LoginWidget(api, database))
    , mainWindow(new MainWindow(api, ossApi, database))
{
    connect(api, &Api::serverError, this, &UIController::serverError);
    connect(api, &Api::versionError, this, &UIController::versionError);
    connect(api, &Api::tokenError, this, &UIController::tokenError);
    connect(api, &Api::notExistsAccount, this, &UIController::notExistsAccount);
    connect(api, &Api::notMatchPassword, this, &UIController::notMatchPassword);
    connect(api, &Api::notExistsTicket, this, &UIController::notExistsTicket);
    connect(api, &Api::ticketTimeout, this, &UIController::ticketTimeout);
    connect(api, &Api::successLogin, this, &UIController::successLogin);
    connect(mainWindow, &MainWindow::changeUser, this, &UIController::changeUser);
}

UIController::~UIController()
{
    // The windows first: the pages' runs call off their requests through the
    // clients as they go.
    delete mainWindow;
    delete loginWidget;
    delete api;
    delete ossApi;
}

void UIController::start()
{
    loginWidget->show();
    if (configFilePath().isEmpty())
        showMessage(configNotFoundText());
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

void UIController::ticketTimeout()
{
    showMessage(siteMessageText(SiteMessage::NumberExpired));
}

void UIController::notExistsTicket()
{
    showMessage(siteMessageText(SiteMessage::NoSuchNumber));
}

void UIController::notMatchPassword()
{
    showMessage(siteMessageText(SiteMessage::WrongPassword));
}

void UIController::notExistsAccount()
{
    showMessage(siteMessageText(SiteMessage::NoSuchAccount));
}

void UIController::tokenError()
{
    showMessage(siteMessageText(SiteMessage::TokenError), [this] { showLogin(); });
}

void UIController::versionError()
{
    showMessage(siteMessageText(SiteMessage::VersionError), [this] {
        mainWindow->hide();
        loginWidget->hide();
        // With no window left the member has no way to end the program: end it here.
        QCoreApplication::quit();
    });
}

void UIController::serverError()
{
    showMessage(siteMessageText(SiteMessage::ServerError));
}

void UIController::changeUser()
{
    showLogin();
}
