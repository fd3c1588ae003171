#!/usr/bin/env bash
# The player playing into the video panel (offscreen) against the headless
# player (player_bench, the in-memory display) on the same file: one JSON line
# per file and panel size, panel_bench's figures plus the headless player's
# CPU per second and the ratio to it.
#   bench/panel_bench.sh [FILE [SECONDS [WxH]]]
# Without FILE it plays, each to its end (made in bench/data if missing):
#   clip60.mp4       60 s 1280x720 30 fps H.264 + AAC
#   clip60_1080.mp4  60 s 1920x1080 30 fps H.264 + AAC
# The panel is 960x540 unless WxH says otherwise; SIZES="370x240 1920x1080"
# plays each file at each of those sizes instead.
# BUILD_DIR picks the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
[ -x "$build/bench/panel_bench" ] || { [ "$build" = build ] && scripts/build || ninja -C "$build" panel_bench player_bench make_fixtures; }
seconds=${2:-60}
sizes=${SIZES:-${3:-960x540}}

make_input() {
  local input=$1 size=1280x720
  [ -f "$input" ] && return
  mkdir -p "$(dirname "$input")"
  case $input in *_1080.mp4) size=1920x1080 ;; esac
  "$build/tests/fixtures/make_fixtures" --long 60 --size "$size" --fps 30 --keyint 60 --out "$input" >&2
}

cpu_per_s() { sed -n 's/.*"cpu_s_per_s":\([0-9.]*\).*/\1/p'; }

run() {
  local input=$1 headless panel ours theirs size
  make_input "$input"
  cat "$input" >/dev/null  # both read from the page cache
  headless=$(SDL_AUDIODRIVER=dummy "$build/bench/player_bench" "$input" --seconds "$seconds" | cpu_per_s)
  for size in $sizes; do
    panel=$(SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen "$build/bench/panel_bench" "$input" \
      --seconds "$seconds" --size "$size" 2>/dev/null)
    ours=$(echo "$panel" | cpu_per_s)
    printf '%s\n' "${panel%\}},\"headless_cpu_s_per_s\":$headless,\"cpu_ratio_to_headless\":$(printf '%.2f' "$(echo "$ours / $headless" | bc -l)")}"
  done
}

if [ $# -gt 0 ]; then
  run "$1"
else
  for input in bench/data/clip60.mp4 bench/data/clip60_1080.mp4; do run "$input"; done
fi
