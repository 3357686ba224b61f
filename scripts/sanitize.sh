#!/usr/bin/env bash
# Runs every test, end-to-end included, in the hardened build
# (scripts/hardened.sh) under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; extra arguments go to ctest. Any report of any
# process, the tool and the stand-in the tests start included, fails the
# test sanitizer_reports (cmake/ZamtuSanitize.cmake).
#
# LeakSanitizer's own tracer now and then crashes while it stops a process's
# threads at exit ("Tracer caught signal 11 ... LeakSanitizer has encountered
# a fatal error"): a fault of the tool, not a finding, and the process's exit
# code fails its test. When every report of a run is that crash, and no more
# tests failed than there are such reports, the failed tests run once more;
# any other report, or a second failure, fails as before.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/hardened.sh"

REPORT_DIR="$HARDENED_BUILD_DIR/sanitizer-reports"
FAILED_LIST="$HARDENED_BUILD_DIR/Testing/Temporary/LastTestsFailed.log"

only_tracer_crashes() {
    local reports=("$REPORT_DIR"/report.*)
    [[ -e "${reports[0]}" ]] || return 1
    local report
    for report in "${reports[@]}"; do
        grep -q "^Tracer caught signal" "$report" || return 1
        grep -q "LeakSanitizer has encountered a fatal error" "$report" || return 1
        # Nothing but the crash: no leak, no address or undefined-behaviour finding.
        if grep -q "ERROR: \(AddressSanitizer\|LeakSanitizer\)\|runtime error:" "$report"; then
            return 1
        fi
    done
    local failed
    failed="$(grep -cv ':sanitizer_reports$' "$FAILED_LIST" || true)"
    (( failed <= ${#reports[@]} ))
}

status=0
ctest --test-dir "$HARDENED_BUILD_DIR" --output-on-failure --timeout 900 "$@" || status=$?
if (( status != 0 )) && only_tracer_crashes; then
    echo "=== LeakSanitizer's tracer crashed, a fault of the tool; the failed tests run once more:"
    cat "$FAILED_LIST"
    # ctest empties the report folder before it runs, and sanitizer_reports failed too.
    status=0
    ctest --test-dir "$HARDENED_BUILD_DIR" --output-on-failure --timeout 900 --rerun-failed || status=$?
fi
exit "$status"
