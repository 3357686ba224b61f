#!/usr/bin/env bash
# Installs the Debian packages the project needs (when missing), then configures
# and builds everything into build/. Sourced by the other scripts.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

PACKAGES=(
    build-essential cmake ninja-build ccache
    qt6-base-dev libqt6sql6-sqlite qt6-httpserver-dev qt6-websockets-dev qt6-image-formats-plugins libgl-dev
    qt6-qpa-plugins xvfb xdotool imagemagick fonts-noto-cjk curl time openssl bc
    # Qt's own texts in Chinese (qtbase_zh_CN.qm, qtbase_zh_TW.qm); a tray host
    # for the tray's tests, which look at windows with xprop and close them
    # through Xlib.
    qt6-translations-l10n trayer x11-utils libx11-dev
    # The program's catalogues: lupdate and lrelease, their CMake functions,
    # and OpenCC, by which the translations test finds Simplified characters
    # in the Traditional Chinese catalogue.
    qt6-l10n-tools qt6-tools-dev opencc
    desktop-file-utils appstream dpkg-dev file lintian
    # The keychain (QtKeychain; on Linux it loads libsecret when it runs), and
    # for the tests a Secret Service of their own: gnome-keyring on a session
    # bus started by tests/support/isolated.sh, read by secret-tool. dbus-x11
    # as every desktop has it: it would autolaunch a bus on a test's display
    # where a test did not have a bus of its own.
    qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon dbus-bin libsecret-tools dbus-x11
    # A stand-in NetworkManager that says the connection is metered, for the
    # tests of Qt's network information (tests/support/with-network-manager.sh).
    python3-dbusmock
    # The hardened build (scripts/hardened.sh): Clang, its sanitizer and
    # libFuzzer runtimes, and clazy.
    clang libclang-rt-14-dev clazy
    # A standard multipart parser (python-multipart) that reads the upload
    # form back in the storage tests, so that our own parser judges nothing.
    python3-multipart
)

source "$ROOT/scripts/packages.sh"
install_missing "${PACKAGES[@]}"
# scripts/hardened.sh wants the packages, not build/.
[[ "${ZAMTU_SETUP_PACKAGES_ONLY:-0}" == 1 ]] && return 0

# ZAMTU_WERROR=1 turns compiler warnings into errors (CI sets it). The option is
# passed either way, so that a build folder configured once with it does not keep it.
WARNINGS_AS_ERRORS=OFF
if [[ "${ZAMTU_WERROR:-0}" == 1 ]]; then
    WARNINGS_AS_ERRORS=ON
fi
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DZAMTU_WARNINGS_AS_ERRORS="$WARNINGS_AS_ERRORS" >/dev/null
# SETUP_TARGETS names the targets to build (demo.sh: the program and the
# stand-in); without it everything is built, the tests included.
TARGET_ARGS=()
for target in ${SETUP_TARGETS:-}; do
    TARGET_ARGS+=(--target "$target")
done
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${TARGET_ARGS[@]}"
