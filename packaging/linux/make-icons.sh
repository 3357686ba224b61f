#!/usr/bin/env bash
# Regenerates the menu icons from the window logo. Run by hand when the logo
# changes and commit the result: the build then needs no ImageMagick. Date and
# text chunks are left out so that the same logo gives byte-identical files.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
LOGO="${1:-$HERE/../../gui/logo.png}"
SIZES=(16 24 32 48 64 128 256)

source_size="$(identify -format '%wx%h' "$LOGO")"
if [[ "$source_size" != 256x256 ]]; then
    echo "expected a 256x256 logo, $LOGO is $source_size" >&2
    exit 1
fi

for size in "${SIZES[@]}"; do
    convert "$LOGO" -strip -filter Lanczos -resize "${size}x${size}" \
        -define png:exclude-chunks=date,time -define png:compression-level=9 \
        "PNG32:$HERE/icons/${size}x${size}.png"
done
