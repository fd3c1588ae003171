#!/usr/bin/env bash
# One long file in parallel pieces: 60 s of 720p MPEG-2 converted to "WMV
# Video" with --segments 2 against the same conversion whole. Prints the wall
# times (median of RUNS), their ratio, the picture counts of both outputs, the
# SSIM against the source at each join beside the lowest of its neighbours'
# and the whole conversion's, and the load average before the runs (the
# machine may be shared).
#   bench/segments_bench.sh        BUILD=build-x RUNS=1 SECONDS_LONG=30 bench/segments_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
RUNS=${RUNS:-3}
LONG=${SECONDS_LONG:-60}
cli=$BUILD/src/cli/tolvane-convert
[ -x "$cli" ] || scripts/build
mkdir -p bench/data
src=bench/data/mpeg2_720p_${LONG}s.mpg
[ -f "$src" ] || ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t "$LONG" -c:v mpeg2video -b:v 8M -g 12 -c:a mp2 -b:a 192k "$src"
code=$("$cli" --list-formats | awk '/WMV Video/ {print $1; exit}')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median wall time of RUNS conversions with the options given; the output stays in $work/out.
measure() {
  for _ in $(seq "$RUNS"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    local start end
    start=$(date +%s.%N)
    TOLVANE_CONFIG_DIR="$work/config" "$cli" --format "$code" --output-dir "$work/out" --progress none "$@" "$src" \
      >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  done | sort -n | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}'
}
pictures() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
# Per-picture SSIM of an output against the source brought to its size.
ssim_of() {
  local size
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$1")
  ffmpeg -v error -i "$1" -i "$src" -lavfi "[1:v]scale=${size/x/:}[ref];[0:v][ref]ssim=stats_file=$2" -f null -
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
whole=$(measure)
mv "$work/out" "$work/whole"
pieces=$(measure --segments 2)
whole_file=$(ls "$work"/whole/*.wmv)
pieces_file=$(ls "$work"/out/*.wmv)

# Where the pieces meet: the plan of the same file, in pictures from the start.
TOLVANE_CONFIG_DIR="$work/config" "$cli" --format "$code" --output-dir "$work/plan-out" --segments 2 \
  --segment-plan "$work/plan" "$src" >/dev/null
joins=$(python3 -c 'import json,sys; p=json.load(open(sys.argv[1])); s=p["pieces"]; print(" ".join(str(round((x["startUs"]-s[0]["startUs"])*25/1e6)) for x in s[1:]))' "$work/plan/plan.json")
ssim_of "$pieces_file" "$work/ssim.log"
ssim_of "$whole_file" "$work/ssim_whole.log"
# At each join: the last picture of a piece and the first of the next, the
# lowest of the five pictures on either side, and the same two pictures of
# the whole conversion (a dip there too is the encoder's, not the seam's).
seams=$(python3 - "$work/ssim.log" "$work/ssim_whole.log" $joins <<'EOF'
import sys
read = lambda f: [float(l.split("All:")[1].split()[0]) for l in open(f)]
vals, whole = read(sys.argv[1]), read(sys.argv[2])
out = []
for j in map(int, sys.argv[3:]):
    near = [vals[i] for i in list(range(j - 6, j - 1)) + list(range(j + 1, j + 6)) if 0 <= i < len(vals)]
    out.append('{"picture":%d,"ssim_before":%.4f,"ssim_at":%.4f,"neighbours_min":%.4f,"whole_before":%.4f,"whole_at":%.4f}'
               % (j, vals[j - 1], vals[j], min(near), whole[j - 1], whole[j]))
print("[" + ",".join(out) + "]")
EOF
)
printf '{"source":"%s","format":%s,"runs":%d,"load_before":"%s","cores":%d,"whole_s":%.2f,"segments2_s":%.2f,"ratio":%.2f,"pictures_whole":%s,"pictures_segments":%s,"joins":%s}\n' \
  "$src" "$code" "$RUNS" "$load" "$(nproc)" "$whole" "$pieces" "$(echo "$pieces / $whole" | bc -l)" \
  "$(pictures "$whole_file")" "$(pictures "$pieces_file")" "$seams"
