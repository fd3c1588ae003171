#!/usr/bin/env bash
# Several conversions at once from the window, offscreen: four 20 s 720p clips
# on one format profile (default 202, MPEG-4 in MP4)
#  - the window with "Conversions at once" 2 against 1 (wall-time ratio;
#    target <= 0.75 on two or more free cores);
#  - the window with 2 against tolvane-convert --jobs 2 (ratio; target <= 1.03),
#    also as the median of each round's own ratio.
# RUNS (default 3) runs each; medians.
#   bench/queue_bench.sh            RUNS=1 FORMAT=203 bench/queue_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
RUNS=${RUNS:-3}
FORMAT=${FORMAT:-202}
bench=$BUILD/bench/window_bench
cli=$BUILD/src/cli/tolvane-convert
[ -x "$bench" ] && [ -x "$cli" ] || scripts/build
mkdir -p bench/data
clips=()
for i in 1 2 3 4; do
  clip=bench/data/queue720_$i.mp4
  [ -f "$clip" ] || "$BUILD"/tests/fixtures/make_fixtures --long 20 --size 1280x720 --fps 25 --keyint 50 --out "$clip" >&2
  clips+=("$clip")
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

median() { sort -n | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}'; }
field() { sed "s/.*\"$1\": \([0-9.]*\).*/\1/"; }

# One run from the window with J conversions at once: its wall seconds.
window_run() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  local line
  line=$(TOLVANE_CONFIG_DIR="$work/config$1" "$bench" convert --format "$FORMAT" --jobs "$1" --out "$work/out" \
    "${clips[@]}" 2>/dev/null)
  [ "$(echo "$line" | field converted)" = 4 ] || { echo "window run with $1 at once: $line" >&2; exit 1; }
  echo "$line" | field wall_s
}

cli_run() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  local start end
  start=$(date +%s.%N)
  TOLVANE_CONFIG_DIR="$work/configcli" "$cli" --format "$FORMAT" --jobs 2 --output-dir "$work/out" \
    --progress none "${clips[@]}" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

one=() two=() viacli=()
for _ in $(seq "$RUNS"); do
  one+=("$(window_run 1)")
  two+=("$(window_run 2)")
  viacli+=("$(cli_run)")
done
# Each round's own ratio too: the rounds run side by side, so their median
# stands when the machine's speed drifts between rounds.
paired=$(for i in "${!two[@]}"; do echo "${two[$i]} / ${viacli[$i]}" | bc -l; done | median)
w1=$(printf '%s\n' "${one[@]}" | median)
w2=$(printf '%s\n' "${two[@]}" | median)
c2=$(printf '%s\n' "${viacli[@]}" | median)
printf '{"format":%s,"files":4,"runs":%d,"cores":%d,"window_jobs1_s":%.2f,"window_jobs2_s":%.2f,' \
  "$FORMAT" "$RUNS" "$(nproc)" "$w1" "$w2"
printf '"jobs2_over_jobs1":%.3f,"cli_jobs2_s":%.2f,"window_over_cli":%.3f,"window_over_cli_paired":%.3f}\n' \
  "$(echo "$w2 / $w1" | bc -l)" "$c2" "$(echo "$w2 / $c2" | bc -l)" "$paired"
