#!/usr/bin/env bash
# Builds the Debian package to hand out: a build folder of its own, compiled
# with Debian's hardening flags (dpkg-buildflags, with bind-now), only the
# program and its files, then cpack and lintian. The development build in
# build/ makes the same package, without those flags, for the tests.
#
# packaging/linux/build-deb.sh [BUILD_DIR]   (default build-deb/)
# Needs what scripts/setup.sh installs, and lintian.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${1:-$ROOT/build-deb}"

cd "$ROOT"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
# CMake reads no CPPFLAGS: the preprocessor's flags (_FORTIFY_SOURCE) go with
# the compiler's. Build type None adds no flags of its own, as debhelper does.
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target zamtu-batch zamtu_linux_docs
(cd "$BUILD_DIR" && cpack -G DEB)
deb="$(ls "$BUILD_DIR"/zamtu-batch_*.deb)"
lintian --fail-on error,warning "$deb"
echo "$deb"
