#include "base/debuglog.h"
#include "base/logcapture.h"
#include "base/logfile.h"
#include "cli/commandline.h"
#include "desktop/autostart.h"
#include "desktop/heapsettings.h"
#include "desktop/singleinstance.h"
#include "desktop/translations.h"
#include "gui/uicontroller.h"
#include "net/networksetup.h"
#include "store/database.h"

#include <QApplication>
#include <QNetworkProxyFactory>

namespace {

// Names the per-user folders of settings and data, whatever the executable's
// file is called.
const char APPLICATION_NAME[] = "zamtu-batch";

// How long a second start waits for the first to take its request.
const int SECOND_START_WAIT_MS = 800;

// Windows members set their proxy in the system's settings and expect every
// program to use it; elsewhere Qt reads http_proxy, as it always has.
void useSystemProxy()
{
#ifdef Q_OS_WIN
    QNetworkProxyFactory::setUseSystemConfiguration(true);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    HeapSettings::keepFreedMemory();
    QCoreApplication::setApplicationName(QLatin1String(APPLICATION_NAME));
    // The debug lines, what the runs did and the site's messages, for a
    // member who asks for help; the window's and the command line's alike.
    LogFile logFile(logFolder());
    LogCapture logCapture(logFile);

    // With arguments the program runs one command on the command line: no
    // window, so no display is needed. The start at login is a window's.
    const bool background = argc == 2 && QString::fromLocal8Bit(argv[1]) == Autostart::backgroundArgument();
    if (argc > 1 && !background) {
        QCoreApplication app(argc, argv);
        // Its help, prompts and summaries in the language of its environment
        // (LANG, LC_MESSAGES, LANGUAGE); its result lines are the same in every one.
        Translations::install(&app, UiLanguage::System, Translations::QtTexts::Leave);
        CommandLine commandLine;
        QCoreApplication::addLibraryPath(QStringLiteral("plugins"));
        useSystemProxy();
        return commandLine.run(QCoreApplication::arguments());
    }

    QGuiApplication::setDesktopFileName(QStringLiteral(ZAMTU_APP_ID));
    QApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral("plugins"));
    // The member's language from the settings, the system's by default.
    const Translations::Loaded texts = Translations::install(&app, UiLanguages::remembered());
    debugQuoted("Interface language:", UiLanguages::key(texts.language));
    debugQuoted("Qt's texts:", texts.qtFile);

    // One window per member: a second start shows the first one's and ends
    // (a start at login only ends: the program is running already).
    SingleInstance instance(SingleInstance::memberName());
    switch (instance.claim(SECOND_START_WAIT_MS, background ? SingleInstance::Request::Nothing
                                                            : SingleInstance::Request::ShowWindow)) {
    case SingleInstance::Claim::First:
        break;
    case SingleInstance::Claim::Told:
        return 0;
    case SingleInstance::Claim::Unanswered:
        qWarning("Another copy of the program holds %s and does not answer", qPrintable(instance.lockFilePath()));
        return 1;
    }
    // Qt 6 decodes source literals and converts all text as UTF-8, so no codec
    // needs installing.

    useSystemProxy();
    NetworkSetup network;
    network.useRememberedSettings();
    Database database;
    database.open();

    Autostart autostart(QCoreApplication::applicationFilePath(), QStringLiteral(ZAMTU_APP_ID));
    UIController controller(&database, network);
    controller.answerSecondStarts(&instance);
    controller.setAutostart(&autostart);
    controller.start(background ? UIController::StartMode::Background : UIController::StartMode::Window);
    return app.exec();
}
