#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

// Reads the program's arguments in command-line mode: the sub-command comes
// first, then its own arguments; --help and --version stand alone.
class CommandParser
{
    Q_DECLARE_TR_FUNCTIONS(CommandParser)

public:
    enum class Action { Help, Version, Login, Upload, Download, History, UsageError };

    struct Result
    {
        Action action = Action::UsageError;
        QStringList arguments; // the sub-command's own arguments, in order
        QString error;         // what is wrong with the command line
        bool rehash = false;   // upload --rehash: read every picture, cache or not
        bool recheck = false;  // upload --recheck: probe the pictures registered before too
        bool dryRun = false;   // upload --dry-run: send nothing, say what a run would do
        bool watch = false;    // upload --watch: go on watching the folder until Ctrl+C
        QString reportFile;    // --report FILE: the results as CSV, once the run is over
        QString since;         // history --since DATE
        bool failedOnly = false; // history --failed
        bool uploadsOnly = false;   // history --upload
        bool downloadsOnly = false; // history --download
        QString proxy;         // --proxy URL, over the remembered proxy
        std::optional<qint64> uploadLimit;   // --limit-rate UP[:DOWN], bytes a second (0: none)
        std::optional<qint64> downloadLimit;
        bool sendOnMetered = false; // --metered: send on a metered connection all the same
    };

    // arguments as QCoreApplication::arguments() gives them: the program first.
    static Result parse(const QStringList &arguments);

    // In the interface's language; the status words it names stay as they
    // are printed, in every language.
    static QString helpText();
    // The lines that follow a usage error.
    static QString usageText();
    static QString versionText();
};
