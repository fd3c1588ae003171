#!/usr/bin/env bash
# The file list over a long session, offscreen: COUNT (default 2000) copies of
# a very short clip (LENGTH seconds, default 0.2, 160x120) are added to the
# window's list and converted (FORMAT, default 202). Prints list_soak's JSON:
# resident memory and open descriptors after the first 100 files and at the
# end (target: memory within 10 %, descriptors flat), the event loop's longest
# stall while adding and converting (target < 100 ms), and the times.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
COUNT=${COUNT:-2000}
LENGTH=${LENGTH:-0.2}
FORMAT=${FORMAT:-202}
bench=$BUILD/bench/list_soak
[ -x "$bench" ] || scripts/build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD"/tests/fixtures/make_fixtures --long "$LENGTH" --size 160x120 --fps 25 --keyint 25 --out "$work/clip.mp4" >&2
mkdir -p "$work/many" "$work/out" "$work/config"
for i in $(seq -w 1 "$COUNT"); do cp "$work/clip.mp4" "$work/many/clip$i.mp4"; done
TOLVANE_CONFIG_DIR="$work/config" SDL_AUDIODRIVER=dummy "$bench" --format "$FORMAT" --out "$work/out" "$work/many"
