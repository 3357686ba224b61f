#pragma once

// What the command line tells its caller when it ends (docs/command-line.md).
enum ExitCode : int {
    EXIT_OK = 0,            // every picture succeeded or was there already
    EXIT_FAILURES = 1,      // the run ended with failures, or Ctrl+C stopped it
    EXIT_USAGE = 2,         // the command line, or a folder it names, will not do
    EXIT_NOT_LOGGED_IN = 3, // no remembered account, or the site refused the login or the token
    EXIT_REFUSED = 4,       // the site refused the request or could not be reached, or the proxy wants a password
    EXIT_BUSY = 5,          // another process's upload run is under way
    EXIT_DATABASE = 6,      // the local database cannot be used (damaged, or made by a newer version)
};

// What happened during a command, as far as its exit code goes. When several
// things apply, the first of usage, busy, a new version wanted, not logged in,
// refused, failures counts. A watch ended by Ctrl+C with no failed picture
// counts as done.
struct ExitStatus
{
    bool usageProblem = false;
    bool busy = false;           // another upload run holds the picture queue
    bool noAccount = false;
    bool loginRefused = false;   // no such account, wrong password
    bool tokenRefused = false;   // the site no longer knows the login
    bool versionRefused = false; // the site wants a newer tool
    bool requestFailed = false;  // the login or the number query failed otherwise
    bool proxyRefused = false;   // the proxy wanted a password it was not given
    bool interrupted = false;
    bool interruptExpected = false; // a watch goes on until it is interrupted
    bool failures = false;       // the run ended with items that failed or were stopped

    ExitCode code() const;
};
