#!/usr/bin/env bash
# Makes the media_input target's seeds again (fuzz/corpus/media_input): clips
# of a second or less, 64x48, of the usual containers and codecs, with the
# ffmpeg program; and the heads of a few test media files the fixture maker
# writes (BUILD_DIR, default build) whose kinds the clips lack. Inputs kept
# from findings (seek_*) are not made here and stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=fuzz/corpus/media_input
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '1\n00:00:00,100 --> 00:00:00,600\nHello\n\n2\n00:00:00,700 --> 00:00:01,000\n<i>again</i>\n' >"$tmp/subs.srt"

video() { echo "-f lavfi -i testsrc2=size=64x48:rate=${1:-10}"; }
sound() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1"; }
clip() {  # NAME SECONDS ARGS...
  local name=$1 seconds=$2
  shift 2
  ffmpeg -v error -nostdin -y "$@" -t "$seconds" "$out/$name"
}
# shellcheck disable=SC2046  # the inputs' words are meant to split
{
clip h264_aac.mp4 1 $(video) $(sound 8000) -c:v libx264 -preset ultrafast -g 5 -bf 2 -c:a aac -b:a 16k -movflags +faststart
clip mpeg4_mp3_subs.mkv 1 $(video) $(sound 8000) -i "$tmp/subs.srt" -map 0 -map 1 -map 2 -c:v mpeg4 -g 5 \
  -c:a libmp3lame -b:a 16k -c:s srt -metadata:s:a:0 language=eng
clip vp9_opus.webm 1 $(video) $(sound 48000) -c:v libvpx-vp9 -deadline realtime -g 5 -b:v 50k -c:a libopus -b:a 16k
clip mpeg2_mp2.ts 1 $(video) $(sound 32000) -c:v mpeg2video -g 5 -bf 2 -c:a mp2 -b:a 32k
clip mpeg1_mp2.mpg 0.6 $(video 25) $(sound 32000) -c:v mpeg1video -g 5 -c:a mp2 -b:a 32k -f vob
clip mjpeg_pcm.avi 0.5 $(video) $(sound 8000) -c:v mjpeg -q:v 25 -c:a pcm_s16le
clip flv_mp3.flv 1 $(video) $(sound 11025) -c:v flv -g 5 -c:a libmp3lame -b:a 16k
clip theora_vorbis.ogg 1 $(video) $(sound 8000) -c:v libtheora -g 5 -c:a libvorbis -q:a 0
clip tone.wav 0.5 $(sound 8000) -c:a pcm_s16le
clip tone.mp3 1 $(sound 8000) -c:a libmp3lame -b:a 16k
clip tone.flac 1 $(sound 8000) -c:a flac
clip surround_ac3.mkv 1 $(video) $(sound 48000) -filter_complex "[1]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]" \
  -map 0 -map "[a]" -c:v mpeg4 -c:a ac3 -b:a 96k
clip rotated_hevc.mov 1 $(video) -c:v libx265 -preset ultrafast -x265-params log-level=none -g 5 -tag:v hvc1 \
  -metadata:s:v rotate=90
}

# The fixtures' heads: a Matroska file's streams and chapters, a transport
# stream's programs and a picture subtitle's first packets come early.
media=$build/tests/fixtures/media
[ -d "$media" ] || { echo "make_media_seeds.sh: no test media in $media (build first)" >&2; exit 1; }
for name in picture_subs.mkv tracks.mkv two_programs.ts hdr10_pq.mkv late_audio.wmv cover_art.mp3; do
  head -c 16384 "$media/$name" >"$out/head_$name"
done
# Whole: an MP4's index is at its end.
for name in bars_bt709.mp4 rotated_90.mp4; do cp "$media/$name" "$out/$name"; done
