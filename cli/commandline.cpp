#include "cli/commandline.h"

#include "base/config.h"
#include "batch/sendpolicy.h"
#include "net/networksetup.h"

#include "cli/commandparser.h"
#include "cli/downloadcommand.h"
#include "cli/exitstatus.h"
#include "cli/historycommand.h"
#include "cli/interruptwatcher.h"
#include "cli/logincommand.h"
#include "cli/terminal.h"
#include "cli/uploadcommand.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <memory>

namespace {

constexpr QLatin1String PROGRAM("zamtu-batch");
const char PROXY_PASSWORD_VARIABLE[] = "ZAMTU_PROXY_PASSWORD";

} // namespace

CommandLine::CommandLine()
{
    Terminal::attachParentConsole();
    // The clients' diagnostic lines would run through the progress line and
    // the messages on standard error.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

int CommandLine::run(const QStringList &arguments)
{
    Terminal terminal;
    const CommandParser::Result parsed = CommandParser::parse(arguments);
    switch (parsed.action) {
    case CommandParser::Action::Help:
        terminal.printResult(CommandParser::helpText());
        return EXIT_OK;
    case CommandParser::Action::Version:
        terminal.printResult(CommandParser::versionText());
        return EXIT_OK;
    case CommandParser::Action::UsageError:
        terminal.printMessage(QCoreApplication::translate("CommandLine", "%1：%2\n%3详见 %1 --help")
                                  .arg(PROGRAM, parsed.error, CommandParser::usageText()));
        return EXIT_USAGE;
    case CommandParser::Action::History:
        return showHistory(parsed, terminal);
    default:
        break;
    }

    // Without a site address every request would fail: say where the settings
    // were looked for instead.
    if (configFilePath().isEmpty()) {
        terminal.printMessage(configNotFoundText());
        return EXIT_USAGE;
    }
    // An address that cannot work is named with its file, before anything is sent.
    const QString addressProblem = siteAddressProblem();
    if (!addressProblem.isEmpty()) {
        terminal.printMessage(addressProblem);
        return EXIT_USAGE;
    }
    // Every client of this run reaches the network through it.
    NetworkSetup network;
    const QString networkProblem = setUpNetwork(parsed, network);
    if (!networkProblem.isEmpty()) {
        terminal.printMessage(networkProblem);
        return EXIT_USAGE;
    }
    // A malformed timetable is named with its file and line; nothing is sent.
    QString scheduleProblem;
    const BandwidthSchedule schedule = NetworkSetup::rememberedSchedule(&scheduleProblem);
    if (!scheduleProblem.isEmpty()) {
        terminal.printMessage(scheduleProblem);
        return EXIT_USAGE;
    }
    Database database;
    if (!database.open()) {
        terminal.printMessage(database.problem());
        return EXIT_DATABASE;
    }

    const std::unique_ptr<Command> command = makeCommand(parsed, terminal, database, network);
    if (!command)
        return EXIT_USAGE;
    SendPolicy *policy = command->sendPolicy();
    policy->setSchedule(schedule);
    if (parsed.sendOnMetered)
        policy->setPauseOnMetered(false);
    // --limit-rate wins over the timetable's rates for this command.
    policy->setChosenLimitsWin(parsed.uploadLimit.has_value());
    InterruptWatcher watcher;
    QObject::connect(&watcher, &InterruptWatcher::interrupted, command.get(), &Command::interrupt);
    return command->execute();
}

int CommandLine::showHistory(const CommandParser::Result &parsed, Terminal &terminal)
{
    HistoryFilter filter;
    if (!parsed.since.isEmpty()) {
        filter.sinceMs = HistoryCommand::parseSince(parsed.since);
        if (filter.sinceMs == 0) {
            terminal.printMessage(
                QCoreApplication::translate("CommandLine", "%1：日期应为 yyyy-MM-dd：%2").arg(PROGRAM, parsed.since));
            return EXIT_USAGE;
        }
    }
    filter.failedOnly = parsed.failedOnly;
    filter.uploads = !parsed.downloadsOnly;
    filter.downloads = !parsed.uploadsOnly;
    // Nothing is sent: the settings and the network play no part.
    Database database;
    if (!database.open()) {
        terminal.printMessage(database.problem());
        return EXIT_DATABASE;
    }
    HistoryQuery history(database);
    return HistoryCommand(terminal, history, filter).execute();
}

QString CommandLine::setUpNetwork(const CommandParser::Result &parsed, NetworkSetup &network)
{
    const QString certificateProblem = network.readConfigFile();
    if (!certificateProblem.isEmpty())
        return certificateProblem;
    network.useRememberedSettings();
    ProxySettings proxy = network.proxy();
    if (!parsed.proxy.isEmpty()) {
        QString error;
        const std::optional<ProxySettings> given = ProxySettings::fromUrl(parsed.proxy, &error);
        if (!given)
            return error;
        proxy = *given;
    }
    // Never asked for on the command line: from the URL or the environment.
    if (proxy.password.isEmpty())
        proxy.password = qEnvironmentVariable(PROXY_PASSWORD_VARIABLE);
    network.setProxy(proxy);
    if (parsed.uploadLimit || parsed.downloadLimit)
        network.setChosenLimits(parsed.uploadLimit.value_or(network.chosenUploadLimit()),
                                parsed.downloadLimit.value_or(network.chosenDownloadLimit()));
    return {};
}

std::unique_ptr<Command> CommandLine::makeCommand(const CommandParser::Result &parsed, Terminal &terminal,
                                                  Database &database, NetworkSetup &network)
{
    const QStringList &args = parsed.arguments;
    switch (parsed.action) {
    case CommandParser::Action::Login: {
        // Asked for before Ctrl+C is watched: while it is typed, Ctrl+C ends
        // the program at once (with the terminal's echo back on).
        const std::optional<QString> password =
            terminal.readPassword(QCoreApplication::translate("CommandLine", "密码："));
        if (!password) {
            terminal.printMessage(QCoreApplication::translate("CommandLine", "没有读到密码"));
            return nullptr;
        }
        return std::make_unique<LoginCommand>(&terminal, &database, network, args.at(0), *password);
    }
    case CommandParser::Action::Upload: {
        auto command = std::make_unique<UploadCommand>(&terminal, &database, network, args.at(0));
        command->setRehash(parsed.rehash);
        command->setRecheck(parsed.recheck);
        command->setDryRun(parsed.dryRun);
        command->setWatch(parsed.watch);
        command->setReportFile(parsed.reportFile);
        return command;
    }
    case CommandParser::Action::Download: {
        auto command = std::make_unique<DownloadCommand>(&terminal, &database, network, args.at(0), args.at(1));
        command->setReportFile(parsed.reportFile);
        return command;
    }
    default:
        return nullptr;
    }
}
