#!/usr/bin/env bash
# Cross-builds the tool for 64-bit Windows with MinGW-w64 against a static Qt,
# into build-win/bin/zamtu-batch.exe (one Release build; of the tests only the
# Wine tests' build-win/tests/windows/autostart-switch.exe: the suites need
# Qt HTTP Server, which the Windows Qt lacks; they run on the Linux build).
#
#   scripts/build-windows.sh              the program
#   scripts/build-windows.sh --installer  also build-win/zamtu-batch-<version>-win64.exe
#   scripts/build-windows.sh --find-qt    only print where the Windows Qt is;
#                                         exit 3 when there is none
#
# The Qt comes from ZAMTU_WINDOWS_QT (an unpacked Qt, its tarball, or a folder
# holding either), else from ../shared/windows beside the checkout, else
# /work/shared/windows; QtKeychain built against it (the Credential Manager
# keeps the remembered logins) from the first of those folders that holds its
# tarball. A tarball is unpacked once into ZAMTU_CACHE_DIR (default
# ~/.cache/zamtu) and reused while it stays the same. BUILD_DIR moves
# the build folder, ZAMTU_JOBS sets the parallel jobs, ZAMTU_WERROR=1 turns
# warnings into errors.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-win}"
CACHE_DIR="${ZAMTU_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zamtu}"
QT_TARBALL_NAME="qt6.4.2-mingw64-static.tar.xz"
QT_TOOLCHAIN="lib/cmake/Qt6/qt.toolchain.cmake"
KEYCHAIN_TARBALL_NAME="qtkeychain0.13.2-mingw64-static.tar.xz"
KEYCHAIN_CONFIG="lib/cmake/Qt6Keychain"
NO_QT_STATUS=3

installer=0
find_only=0
for argument in "$@"; do
    case "$argument" in
        --installer) installer=1 ;;
        --find-qt) find_only=1 ;;
        -h|--help) sed -n '2,19p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "build-windows.sh: unknown argument $argument" >&2; exit 2 ;;
    esac
done

qt_candidates() {
    [[ -n "${ZAMTU_WINDOWS_QT:-}" ]] && echo "$ZAMTU_WINDOWS_QT"
    echo "$(dirname "$ROOT")/shared/windows"
    echo /work/shared/windows
}

# Prints the first Qt found: a folder holding the toolchain file, or a tarball.
locate_qt() {
    local candidate
    while read -r candidate; do
        if [[ -f "$candidate/$QT_TOOLCHAIN" ]]; then
            (cd "$candidate" && pwd)
            return
        elif [[ -f "$candidate/qt6-mingw/$QT_TOOLCHAIN" ]]; then
            (cd "$candidate/qt6-mingw" && pwd)
            return
        elif [[ -f "$candidate" && "$candidate" == *.tar.xz ]]; then
            echo "$candidate"
            return
        elif [[ -f "$candidate/$QT_TARBALL_NAME" ]]; then
            echo "$candidate/$QT_TARBALL_NAME"
            return
        fi
    done < <(qt_candidates)
    echo "build-windows.sh: no Windows Qt ($QT_TARBALL_NAME or a folder with $QT_TOOLCHAIN) in:" \
        "$(qt_candidates | paste -sd ' ')" >&2
    echo "build-windows.sh: set ZAMTU_WINDOWS_QT, or see docs/windows.md for making one" >&2
    return 1
}

# Prints the QtKeychain tarball beside the Qt.
locate_keychain() {
    local candidate
    while read -r candidate; do
        [[ -f "$candidate" ]] && candidate="$(dirname "$candidate")"
        if [[ -f "$candidate/$KEYCHAIN_TARBALL_NAME" ]]; then
            echo "$candidate/$KEYCHAIN_TARBALL_NAME"
            return
        fi
    done < <(qt_candidates)
    echo "build-windows.sh: no $KEYCHAIN_TARBALL_NAME in: $(qt_candidates | paste -sd ' ')" >&2
    return 1
}

# unpacked FOUND FOLDER: prints the folder FOLDER of an unpacked tarball,
# unpacking it into the cache first when FOUND is the tarball.
unpacked() {
    local found="$1" folder="$2"
    if [[ -d "$found" ]]; then
        echo "$found"
        return
    fi
    # Unpacked beside a stamp naming the tarball's size and time: a new tarball
    # is unpacked afresh, and a half-finished unpack is never taken for a Qt.
    local name stamp target
    name="$(basename "$found" .tar.xz)"
    target="$CACHE_DIR/$name"
    stamp="$(stat -L -c '%s %Y' "$found")"
    if [[ ! -f "$target/stamp" || "$(cat "$target/stamp")" != "$stamp" ]]; then
        echo "Unpacking $found into $target" >&2
        rm -rf "$target" "$target.new"
        mkdir -p "$target.new"
        tar -xJf "$found" -C "$target.new"
        echo "$stamp" >"$target.new/stamp"
        mv "$target.new" "$target"
    fi
    echo "$target/$folder"
}

found="$(locate_qt)" || exit "$NO_QT_STATUS"
if ((find_only)); then
    echo "$found"
    exit 0
fi

PACKAGES=(cmake ninja-build ccache qt6-base-dev qt6-translations-l10n g++-mingw-w64-x86-64-posix mingw-w64-tools)
((installer)) && PACKAGES+=(nsis)
source "$ROOT/scripts/packages.sh"
install_missing "${PACKAGES[@]}"

QT_DIR="$(unpacked "$found" qt6-mingw)"
echo "Windows Qt: $QT_DIR"
KEYCHAIN_DIR="$(unpacked "$(locate_keychain)" qtkeychain-mingw)"
echo "QtKeychain: $KEYCHAIN_DIR"

WARNINGS_AS_ERRORS=OFF
[[ "${ZAMTU_WERROR:-0}" == 1 ]] && WARNINGS_AS_ERRORS=ON

# moc, rcc and uic come from Debian's Qt of the same version, which the Qt
# toolchain file finds by itself: no QT_HOST_PATH needed.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$QT_DIR/$QT_TOOLCHAIN" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$QT_DIR/mingw-w64.cmake" \
    -DQt6Keychain_DIR="$KEYCHAIN_DIR/$KEYCHAIN_CONFIG" \
    -DZAMTU_BUILD_TESTS=OFF \
    -DZAMTU_WARNINGS_AS_ERRORS="$WARNINGS_AS_ERRORS" >/dev/null
cmake --build "$BUILD_DIR" --parallel "${ZAMTU_JOBS:-$(nproc)}"

# The program must stand alone: only DLLs that come with Windows.
EXE="$BUILD_DIR/bin/zamtu-batch.exe"
runtime_dlls="$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' \
    | grep -iE '^(libstdc\+\+|libgcc|libwinpthread|qt6)' || true)"
if [[ -n "$runtime_dlls" ]]; then
    echo "build-windows.sh: $EXE needs DLLs that Windows does not have: $runtime_dlls" >&2
    exit 1
fi
# HTTPS needs Qt's Schannel TLS backend, a plugin that a static Qt links only
# when told to (app/CMakeLists.txt): its metadata names its class.
if ! grep -qaF QSchannelBackend "$EXE"; then
    echo "build-windows.sh: $EXE holds no Schannel TLS backend (QSchannelBackend)" >&2
    exit 1
fi
echo "Built $EXE"

if ((installer)); then
    (cd "$BUILD_DIR" && cpack -G NSIS -C Release >/dev/null)
    ls "$BUILD_DIR"/zamtu-batch-*-win64.exe
fi
