/*
 * Tests the flags in a fixed order and returns at the first match; an interrupt alone gives
 * EXIT_OK when interruptExpected is set.
 */
#include "cli/exitstatus.h"

ExitCode ExitStatus::code() const
{
    if (usageProblem)
        return EXIT_USAGE;
    if (busy)
        return EXIT_BUSY;
    if (versionRefused)
        return EXIT_REFUSED;
    if (noAccount || loginRefused || tokenRefused)
        return EXIT_NOT_LOGGED_IN;
    if (requestFailed || proxyRefused)
        return EXIT_REFUSED;
    if ((interrupted && !interruptExpected) || failures)
        return EXIT_FAILURES;
    return EXIT_OK;
}
