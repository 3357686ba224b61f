#!/usr/bin/env bash
# Runs every test, end-to-end included, in the hardened build
# (scripts/hardened.sh) under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; extra arguments go to ctest. Any report of any
# process, the tool and the stand-in the tests start included, fails the
# test sanitizer_reports (cmake/ZamtuSanitize.cmake). A test whose only
# reports are LeakSanitizer's own tracer crashing at exit runs once more
# (tests/support/isolated.sh), as it does under a plain ctest of that build.
# Every test has a time-out of its own, longer in this build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/hardened.sh"

ctest --test-dir "$HARDENED_BUILD_DIR" --output-on-failure "$@"
