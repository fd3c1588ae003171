#!/usr/bin/env bash
# The windows against the reference tools, offscreen:
#  - a run started from the window against tolvane-convert on the same files
#    and format (wall-time ratio; target <= 1.03), with the event loop's
#    longest stall meanwhile (target <= 50 ms) and the time Start takes to
#    build the tasks;
#  - listing a folder of 500 short files against ffprobe reading them one
#    after another (ratio; target <= 1.2), with the longest stall (<= 100 ms).
# RUNS (default 3) runs each; medians. FORMAT (default 202).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
RUNS=${RUNS:-3}
FORMAT=${FORMAT:-202}
bench=$BUILD/bench/window_bench
cli=$BUILD/src/cli/tolvane-convert
[ -x "$bench" ] || scripts/build
mkdir -p bench/data
clips=()
for i in 1 2 3; do
  clip=bench/data/batch$i.mp4
  [ -f "$clip" ] || "$BUILD"/tests/fixtures/make_fixtures --long 20 --size 640x480 --fps 25 --keyint 50 --out "$clip" >&2
  clips+=("$clip")
done
short=bench/data/short.mp4
[ -f "$short" ] || "$BUILD"/tests/fixtures/make_fixtures --long 1 --size 160x120 --fps 25 --keyint 25 --out "$short" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/many"
for i in $(seq -w 1 500); do cp "$short" "$work/many/clip$i.mp4"; done

median() { sort -n | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}'; }
field() { sed "s/.*\"$1\": \([0-9.]*\).*/\1/"; }

window_s=() window_gap=() window_start=() cli_s=()
for _ in $(seq "$RUNS"); do
  rm -rf "$work/out" && mkdir -p "$work/out"
  # The list is kept between starts: each run begins with an empty one.
  rm -f "$work/config/filelist.json"
  line=$(TOLVANE_CONFIG_DIR="$work/config" "$bench" convert --format "$FORMAT" --jobs 1 --out "$work/out" "${clips[@]}" 2>/dev/null)
  window_s+=("$(echo "$line" | field wall_s)")
  window_gap+=("$(echo "$line" | field max_gap_ms)")
  window_start+=("$(echo "$line" | field start_ms)")
  rm -rf "$work/out" && mkdir -p "$work/out"
  start=$(date +%s.%N)
  TOLVANE_CONFIG_DIR="$work/config2" "$cli" --format "$FORMAT" --jobs 1 --output-dir "$work/out" --progress none \
    "${clips[@]}" >/dev/null 2>&1
  end=$(date +%s.%N)
  cli_s+=("$(echo "$end - $start" | bc -l)")
done
w=$(printf '%s\n' "${window_s[@]}" | median)
c=$(printf '%s\n' "${cli_s[@]}" | median)
g=$(printf '%s\n' "${window_gap[@]}" | sort -n | tail -1)
st=$(printf '%s\n' "${window_start[@]}" | median)

list_s=() list_gap=() probe_s=()
for _ in $(seq "$RUNS"); do
  rm -f "$work/config/filelist.json"
  line=$(TOLVANE_CONFIG_DIR="$work/config" "$bench" add "$work/many" 2>/dev/null)
  list_s+=("$(echo "$line" | field list_s)")
  list_gap+=("$(echo "$line" | field max_gap_ms)")
  start=$(date +%s.%N)
  for f in "$work"/many/*.mp4; do ffprobe -v error -show_format -show_streams "$f" >/dev/null; done
  end=$(date +%s.%N)
  probe_s+=("$(echo "$end - $start" | bc -l)")
done
l=$(printf '%s\n' "${list_s[@]}" | median)
p=$(printf '%s\n' "${probe_s[@]}" | median)
lg=$(printf '%s\n' "${list_gap[@]}" | sort -n | tail -1)
printf '{"format":%s,"runs":%d,"window_run_s":%.2f,"cli_run_s":%.2f,"run_ratio":%.3f,"start_ms":%s,"run_max_gap_ms":%s,' \
  "$FORMAT" "$RUNS" "$w" "$c" "$(echo "$w / $c" | bc -l)" "$st" "$g"
printf '"files_listed":500,"list_s":%.2f,"ffprobe_s":%.2f,"list_ratio":%.3f,"list_max_gap_ms":%s}\n' \
  "$l" "$p" "$(echo "$l / $p" | bc -l)" "$lg"
