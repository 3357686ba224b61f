#!/usr/bin/env bash
# Refreshes the catalogues of translations/ from the sources with lupdate:
# every text marked for translation (tr(), QCoreApplication::translate(),
# QT_TRANSLATE_NOOP) gets an entry, unfinished until it is translated, and
# the texts no longer marked are dropped. Translate the new entries (in Qt
# Linguist, or in the .ts file's <translation>) in both catalogues; the
# translations test names every one left unfinished.
#
#   scripts/update-translations.sh             the catalogues in translations/
#   scripts/update-translations.sh --into DIR  refreshed copies written into DIR
#                                              instead (the translations test)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CATALOGUES=(zamtu_zh_TW.ts zamtu_en.ts)
# The folders of the stand-in, the tests, the benchmarks and the installers
# hold no text of the program's.
NOT_THE_PROGRAM=(server tests bench packaging)

into=""
while (($#)); do
    case "$1" in
        --into) into="${2:?--into needs a folder}"; shift 2 ;;
        -h|--help) sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "update-translations.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

LUPDATE="${LUPDATE:-/usr/lib/qt6/bin/lupdate}"
if [[ ! -x "$LUPDATE" ]]; then
    source "$ROOT/scripts/packages.sh"
    install_missing qt6-l10n-tools
fi

# The program's layers: each top-level folder that the build makes a library
# (or the program) of.
cd "$ROOT"
sources=()
for cmake in */CMakeLists.txt; do
    folder="${cmake%%/*}"
    [[ " ${NOT_THE_PROGRAM[*]} " == *" $folder "* ]] || sources+=("$folder")
done

targets=()
if [[ -n "$into" ]]; then
    mkdir -p "$into"
    for catalogue in "${CATALOGUES[@]}"; do
        cp "translations/$catalogue" "$into/$catalogue"
        targets+=("$into/$catalogue")
    done
else
    for catalogue in "${CATALOGUES[@]}"; do
        targets+=("translations/$catalogue")
    done
fi
# No line numbers and no obsolete entries: a change of code that leaves the
# texts alone leaves the catalogues alone.
options=(-extensions cpp,h -locations none -no-obsolete -source-language zh_CN -I "$ROOT")
[[ -n "$into" ]] && options+=(-silent)
"$LUPDATE" "${options[@]}" "${sources[@]}" -ts "${targets[@]}"
