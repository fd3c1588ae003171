#!/usr/bin/env bash
# A long session in the player pane (offscreen, SDL's dummy sound): the 60 s
# clip (bench/data/clip60.mp4, 1280x720 30 fps H.264 + AAC, made if missing)
# played again each time it ends for MINUTES minutes (default 30), then one
# JSON line with resident memory after the first pass and at the end, and the
# largest A/V difference of any pass (each shown picture's time minus the
# audio clock). Exits 1 when memory grew by 5 % or more, or the difference
# exceeded 60 ms.
#   MINUTES=2 bench/long_play.sh [FILE]
# BUILD_DIR picks the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
minutes=${MINUTES:-30}
input=${1:-bench/data/clip60.mp4}
[ -x "$build/bench/long_play" ] || { [ "$build" = build ] && scripts/build || ninja -C "$build" long_play make_fixtures; }
if [ ! -f "$input" ]; then
  [ "$input" = bench/data/clip60.mp4 ] || { echo "long_play.sh: no such file: $input" >&2; exit 2; }
  mkdir -p bench/data
  "$build/tests/fixtures/make_fixtures" --long 60 --size 1280x720 --fps 30 --keyint 60 --out "$input" >&2
fi
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
result=$(TOLVANE_CONFIG_DIR=$config QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} \
  "$build/bench/long_play" "$input" --minutes "$minutes")
growth=$(echo "$result" | sed -n 's/.*"rss_growth_pct":\(-\{0,1\}[0-9.]*\).*/\1/p')
drift=$(echo "$result" | sed -n 's/.*"av_diff_max_abs_ms":\([0-9.]*\).*/\1/p')
ok=true
[ "$(echo "$growth < 5" | bc -l)" = 1 ] || ok=false
[ "$(echo "$drift <= 60" | bc -l)" = 1 ] || ok=false
printf '%s\n' "${result%\}},\"rss_growth_limit_pct\":5,\"av_diff_limit_ms\":60,\"ok\":$ok}"
$ok
