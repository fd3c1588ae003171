#!/usr/bin/env bash
# The crop dialog's live preview with all four effects and a crop on a 720p
# 30 fps H.264 file, offscreen: its player's dropped pictures (target < 2 %)
# and the output previews a second (target >= 9), with the event loop's
# longest stall. RUNS (default 3) runs; the worst of each figure.
#   bench/edit_bench.sh [FILE [SECONDS]]
# Without FILE it plays bench/data/clip30_720p.mp4 (30 s, made if missing).
# BUILD_DIR picks the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
RUNS=${RUNS:-3}
bench=$build/bench/edit_bench
[ -x "$bench" ] || ninja -C "$build" edit_bench make_fixtures
input=${1:-bench/data/clip30_720p.mp4}
seconds=${2:-25}
if [ ! -f "$input" ]; then
  mkdir -p "$(dirname "$input")"
  "$build/tests/fixtures/make_fixtures" --long 30 --size 1280x720 --fps 30 --keyint 60 --out "$input" >&2
fi
cat "$input" >/dev/null  # from the page cache
lines=()
for _ in $(seq "$RUNS"); do
  lines+=("$(SDL_AUDIODRIVER=dummy "$bench" crop "$input" --seconds "$seconds" 2>/dev/null)")
done
field() { sed "s/.*\"$1\":\([0-9.]*\).*/\1/"; }
worst_drop=$(printf '%s\n' "${lines[@]}" | field dropped_pct | sort -n | tail -1)
worst_rate=$(printf '%s\n' "${lines[@]}" | field previews_per_s | sort -n | head -1)
worst_gap=$(printf '%s\n' "${lines[@]}" | field max_gap_ms | sort -n | tail -1)
printf '%s\n' "${lines[@]}" >&2
printf '{"file":"%s","runs":%d,"worst_dropped_pct":%s,"worst_previews_per_s":%s,"worst_max_gap_ms":%s}\n' \
  "$input" "$RUNS" "$worst_drop" "$worst_rate" "$worst_gap"
