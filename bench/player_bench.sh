#!/usr/bin/env bash
# The player playing files into the in-memory display with SDL's dummy sound
# driver, one JSON line per file, each with the CPU time of the ffmpeg program
# decoding the same file as the floor.
#   bench/player_bench.sh [FILE [SECONDS]]
# Without FILE it plays these (made in bench/data if missing), each to its end:
#   clip60.mp4  60 s 1280x720 30 fps H.264 + AAC, 2 s key-frame interval; starts at 0
#   dvd30.mpg   30 s 720x576 25 fps MPEG-2 + MP2 program stream as on a DVD; starts near 0.5 s
#   tv30.ts     the same as a transport stream as from a TV recording; starts near 1.4 s
# The pictures follow the sound, so pace_max_drift_ms (pictures against the wall
# clock) grows by sound_device_pace_pct of the time played: SDL's dummy driver
# takes 48 kHz sound in 1024-sample buffers about 0.5-1 % fast.
# BUILD_DIR picks the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
bench=$build/bench/player_bench
[ -x "$bench" ] || { [ "$build" = build ] && scripts/build || ninja -C "$build" player_bench make_fixtures; }
seconds=${2:-60}

# MPEG-2 video with B pictures and MP2 sound, as DVDs and TV broadcasts carry them.
make_mpeg2() {  # OUT MUXER
  ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 30 \
    -c:v mpeg2video -b:v 5M -g 12 -bf 2 -c:a mp2 -b:a 192k -ac 2 -f "$2" "$1"
}

make_input() {
  local input=$1
  [ -f "$input" ] && return
  mkdir -p "$(dirname "$input")"
  case $input in
    bench/data/dvd30.mpg) make_mpeg2 "$input" vob ;;
    bench/data/tv30.ts) make_mpeg2 "$input" mpegts ;;
    *) "$build/tests/fixtures/make_fixtures" --long 60 --size 1280x720 --fps 30 --keyint 60 \
         --out "$input" >&2 ;;
  esac
}

run() {
  local input=$1
  make_input "$input"
  cat "$input" >/dev/null  # both read from the page cache
  local player user sys duration start floor ours
  player=$(SDL_AUDIODRIVER=dummy "$bench" "$input" --seconds "$seconds")
  # The floor: user + system CPU seconds to decode the whole file, per second of it.
  read -r user sys < <(/usr/bin/time -f "%U %S" ffmpeg -v error -nostdin -i "$input" -f null - 2>&1 >/dev/null | tail -1)
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$input")
  start=$(ffprobe -v error -show_entries format=start_time -of csv=p=0 "$input")
  floor=$(echo "($user + $sys) / $duration" | bc -l)
  ours=$(echo "$player" | sed -n 's/.*"cpu_s_per_s":\([0-9.]*\).*/\1/p')
  printf '%s\n' "${player%\}},\"start_time_s\":$start,\"ffmpeg_null_cpu_s_per_s\":$(printf '%.4f' "$floor"),\"cpu_ratio_to_floor\":$(printf '%.2f' "$(echo "$ours / $floor" | bc -l)")}"
}

if [ $# -gt 0 ]; then
  run "$1"
else
  for input in bench/data/clip60.mp4 bench/data/dvd30.mpg bench/data/tv30.ts; do run "$input"; done
fi
