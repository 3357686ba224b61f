#!/usr/bin/env bash
# Cross-builds the tool for 64-bit Windows with MinGW-w64 against a static Qt,
# into build-win/bin/zamtu-batch.exe.
#
# The Qt comes from ZAMTU_WINDOWS_QT (an unpacked Qt, its tarball, or a folder
# holding the tarball), else from ../shared/windows beside the checkout, else
# /work/shared/windows. A tarball is unpacked once into ZAMTU_CACHE_DIR
# (default ~/.cache/zamtu) and reused while it stays the same.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-win}"
CACHE_DIR="${ZAMTU_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zamtu}"
QT_TARBALL_NAME="qt6.4.2-mingw64-static.tar.xz"

for argument in "$@"; do
    case "$argument" in
        -h|--help) sed -n '2,8p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "build-windows.sh: unknown argument $argument" >&2; exit 2 ;;
    esac
done

PACKAGES=(cmake ninja-build ccache qt6-base-dev g++-mingw-w64-x86-64-posix mingw-w64-tools)
missing=()
for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Prints the folder of an unpacked Qt (the one holding lib/cmake/Qt6), unpacking
# the tarball into the cache first when that is what was found.
find_qt() {
    local candidates=()
    [[ -n "${ZAMTU_WINDOWS_QT:-}" ]] && candidates+=("$ZAMTU_WINDOWS_QT")
    candidates+=("$ROOT/../shared/windows" /work/shared/windows)
    local candidate tarball=""
    for candidate in "${candidates[@]}"; do
        if [[ -f "$candidate/lib/cmake/Qt6/qt.toolchain.cmake" ]]; then
            (cd "$candidate" && pwd)
            return
        elif [[ -f "$candidate/qt6-mingw/lib/cmake/Qt6/qt.toolchain.cmake" ]]; then
            (cd "$candidate/qt6-mingw" && pwd)
            return
        elif [[ -f "$candidate" && "$candidate" == *.tar.xz ]]; then
            tarball="$candidate"
            break
        elif [[ -f "$candidate/$QT_TARBALL_NAME" ]]; then
            tarball="$candidate/$QT_TARBALL_NAME"
            break
        fi
    done
    if [[ -z "$tarball" ]]; then
        echo "build-windows.sh: no Windows Qt found; set ZAMTU_WINDOWS_QT to the Qt folder or $QT_TARBALL_NAME" >&2
        return 1
    fi

    # Unpacked beside a stamp naming the tarball's size and time: a new tarball
    # is unpacked afresh, and a half-finished unpack is never taken for a Qt.
    local name stamp target
    name="$(basename "$tarball" .tar.xz)"
    target="$CACHE_DIR/$name"
    stamp="$(stat -L -c '%s %Y' "$tarball")"
    if [[ ! -f "$target/stamp" || "$(cat "$target/stamp")" != "$stamp" ]]; then
        echo "Unpacking $tarball into $target" >&2
        rm -rf "$target" "$target.new"
        mkdir -p "$target.new"
        tar -xJf "$tarball" -C "$target.new"
        echo "$stamp" >"$target.new/stamp"
        mv "$target.new" "$target"
    fi
    echo "$target/qt6-mingw"
}

QT_DIR="$(find_qt)"
echo "Windows Qt: $QT_DIR"

WARNINGS_AS_ERRORS=OFF
[[ "${ZAMTU_WERROR:-0}" == 1 ]] && WARNINGS_AS_ERRORS=ON

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$QT_DIR/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$QT_DIR/mingw-w64.cmake" \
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
echo "Built $EXE"
