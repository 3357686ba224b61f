#pragma once

#include "cli/commandparser.h"

#include <QStringList>

#include <memory>

class Command;
class Database;
class NetworkSetup;
class Terminal;

// The program started with arguments: runs one command without a window and
// returns its exit code. Needs a QCoreApplication; opens the database itself
// for the commands that use it.
class CommandLine
{
public:
    // Made before anything is written: the console (Windows) and the debug
    // output, which is off unless QT_LOGGING_RULES asks for it.
    CommandLine();

    int run(const QStringList &arguments);

private:
    // The proxy, its password and the limits of this run, over the
    // remembered ones; what is wrong with them or with config.ini's caFile.
    // zamtu-batch history: from the database alone.
    static int showHistory(const CommandParser::Result &parsed, Terminal &terminal);
    static QString setUpNetwork(const CommandParser::Result &parsed, NetworkSetup &network);
    // The command the arguments name; nothing when it cannot even begin.
    static std::unique_ptr<Command> makeCommand(const CommandParser::Result &parsed, Terminal &terminal,
                                                Database &database, NetworkSetup &network);
};
