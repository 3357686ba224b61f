#!/usr/bin/env bash
# Builds every target of the project with clazy's checks (clazy's default
# level, level1), in the hardened build (scripts/hardened.sh); with
# ZAMTU_WERROR=1 a finding fails the build. A line a check is wrong about
# carries "// clazy:exclude=<check>" and a comment that says why.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/hardened.sh"
