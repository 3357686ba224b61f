// autostart-switch on|off|status PROGRAM: the check box 登录系统时自动启动 of the
// settings dialog on the command line, for the Wine tests, which cannot click
// into a window: on and off write and remove the start at login of PROGRAM as
// the program does (Autostart under the app id), then each prints whether the
// start at login is there now, "enabled" or "disabled". Exit code 1, with the
// reason on standard error, when it cannot be written; 2 for wrong arguments.
#include "desktop/autostart.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

const int FAILED = 1;
const int USAGE = 2;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList actions{QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("status")};
    if (arguments.size() != 3 || !actions.contains(arguments.at(1))) {
        err << "usage: autostart-switch on|off|status PROGRAM\n";
        return USAGE;
    }
    const QString action = arguments.at(1);
    Autostart autostart(arguments.at(2), QStringLiteral(ZAMTU_APP_ID));
    if (action != QLatin1String("status")) {
        const QString problem = autostart.setEnabled(action == QLatin1String("on"));
        if (!problem.isEmpty()) {
            err << problem << '\n';
            return FAILED;
        }
    }
    out << (autostart.isEnabled() ? "enabled" : "disabled") << '\n';
    return 0;
}
