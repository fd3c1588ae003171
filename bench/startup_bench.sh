#!/usr/bin/env bash
# Start-up of the program: wall time from exec to the main window's first
# paint (media libraries loaded, splash shown) and resident memory after it.
# RUNS starts (default 11); prints the medians as JSON. Uses the X display
# when there is one, else the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-11}
program=build/src/ui/tolvane
[ -x "$program" ] || { echo "build first: scripts/build" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export TOLVANE_CONFIG_DIR="$config" TOLVANE_STARTUP_REPORT=1
"$program" >/dev/null 2>&1 || true   # warm the file cache once
times=() rss=()
for _ in $(seq "$runs"); do
  t0=$(date +%s%N)
  line=$("$program" 2>/dev/null | grep first_paint_ns)
  painted=$(echo "$line" | sed 's/.*"first_paint_ns": \([0-9]*\).*/\1/')
  times+=($(( (painted - t0) / 1000000 )))
  rss+=($(echo "$line" | sed 's/.*"rss_kb": \([0-9]*\).*/\1/'))
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "{\"runs\": $runs, \"platform\": \"${QT_QPA_PLATFORM:-xcb}\", \"first_paint_ms_median\": $(median "${times[@]}"), \"rss_mb_median\": $(( $(median "${rss[@]}") / 1024 ))}"
