#include "cli/commandline.h"
#include "base/networksetup.h"
#include "gui/qtchinesetexts.h"
#include "gui/uicontroller.h"
#include "store/database.h"

#include <QApplication>
#include <QNetworkProxyFactory>

namespace {

// Names the per-user folders of settings and data, whatever the executable's
// file is called.
const char APPLICATION_NAME[] = "zamtu-batch";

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
    QCoreApplication::setApplicationName(QLatin1String(APPLICATION_NAME));

    // With arguments the program runs one command on the command line: no
    // window, so no display is needed.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        CommandLine commandLine;
        QCoreApplication::addLibraryPath(QStringLiteral("plugins"));
        useSystemProxy();
        return commandLine.run(QCoreApplication::arguments());
    }

    QGuiApplication::setDesktopFileName(QStringLiteral(ZAMTU_APP_ID));
    QApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral("plugins"));
    QtChineseTexts::install(&app);
    // Qt 6 decodes source literals and converts all text as UTF-8, so no codec
    // needs installing.

    useSystemProxy();
    NetworkSetup network;
    network.useRememberedSettings();
    Database database;
    database.open();

    UIController controller(&database, network);
    controller.start();
    return app.exec();
}
