#!/usr/bin/env bash
# The modern formats (codes 400-410) in profile mode against the ffmpeg program
# with the same settings, read from each format's profile section (encoder,
# ExtOptions, default frame size, rates, channels, audio encoder and bit rate,
# container), and against HandBrakeCLI on its nearest settings. Every tool runs
# with its automatic thread count on this machine's cores. Prints two tables:
# the median wall time of RUNS runs and the peak memory of each tool with the
# ratios to the targets, and the ratios of the processor time (user + system,
# which other work on the machine disturbs less than the wall time), then each
# output's size and SSIM against the source.
#   bench/modern_bench.sh              (1280x720 25 fps 15 s clip with sound, made with ffmpeg;
#                                       about 10 minutes on 2 quiet cores)
#   bench/modern_bench.sh --quick      (640x360 25 fps 6 s clip; LENGTH=20 sets the seconds)
#   RUNS=3 BUILD=build-x bench/modern_bench.sh 400 405     (KEEP=1 keeps the outputs)
# HandBrakeCLI (Debian package handbrake-cli) and /usr/bin/time (package time)
# are installed with apt-get when missing and running as root; otherwise the
# script says what to install. HandBrake writes no stream copies, no sound-only
# files and no GIF: those rows show "-" for it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
RUNS=${RUNS:-1}
quick=0
codes=()
for a in "$@"; do
  case $a in
    --quick) quick=1 ;;
    40[0-9] | 410) codes+=("$a") ;;
    *) echo "usage: bench/modern_bench.sh [--quick] [CODE...]   (codes 400-410)" >&2; exit 2 ;;
  esac
done
[ ${#codes[@]} -gt 0 ] || codes=(400 401 402 403 404 405 406 407 408 409 410)

cli=$BUILD/src/cli/tolvane-convert
[ -x "$cli" ] || scripts/build
profile=$BUILD/src/cli/data/tolvanezod3iraredav.ini
[ -f "$profile" ] || profile=data/tolvanezod3iraredav.ini

# A Debian package's program, installed when missing (as root only).
need() {
  local program=$1 package=$2
  command -v "$program" >/dev/null && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "installing $package ..." >&2
    # A machine whose package index was never fetched knows no packages yet.
    { DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$package" ||
      { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$package"; }; } >&2 &&
      return 0
  fi
  echo "modern_bench: $program is missing; install it with: sudo apt-get install $package" >&2
  return 1
}
need /usr/bin/time time || exit 1
need ffmpeg ffmpeg || exit 1
handbrake=1
need HandBrakeCLI handbrake-cli || handbrake=0

if [ $quick = 1 ]; then size=640x360 length=${LENGTH:-6}; else size=1280x720 length=${LENGTH:-15}; fi
fps=25
mkdir -p bench/data
clip=bench/data/modern_${size}_${length}s.mp4
if [ ! -f "$clip" ]; then
  # Moving pictures and a stereo tone, kept well above the outputs' quality.
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=$fps:duration=$length" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$length" \
    -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$length" \
    -filter_complex '[1:a][2:a]amerge=inputs=2[a]' -map 0:v -map '[a]' \
    -c:v libx264 -preset veryfast -crf 16 -g 50 -pix_fmt yuv420p -c:a aac -b:a 192k "$clip.part.mp4"
  mv "$clip.part.mp4" "$clip"
fi
src_w=${size%x*} src_h=${size#*x}
src_ab=$(ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of csv=p=0 "$clip")

work=$(mktemp -d)
if [ -n "${KEEP:-}" ]; then echo "outputs kept in $work" >&2; else trap 'rm -rf "$work"' EXIT; fi
mkdir -p "$work/config"

# Key of a profile section, as the catalogue's reader takes it (first one wins).
prof() {
  awk -v s="[formatInfo$1]" -v k="$2" '
    /^\[/ { in_s = ($0 == s) ; next }
    in_s { i = index($0, "="); if (i && substr($0, 1, i - 1) == k) { sub(/\r$/, ""); print substr($0, i + 1); exit } }
  ' "$profile"
}
# The item a format offers by default: list LIST at index iLIST ("" when none).
choice() {
  local list index
  list=$(prof "$1" "$2")
  index=$(prof "$1" "i$2")
  [ -n "$list" ] && [ "$list" != null ] || return 0
  awk -v l="$list" -v i="${index:-0}" 'BEGIN { n = split(l, a, ","); if (i >= 0 && i < n) print a[i + 1] }'
}
# "as source" of a rate list: the source's value when the list's range holds
# it, else the profile's own para value.
as_source() {
  local code=$1 list=$2 para=$3 value=$4 per=$5
  awk -v l="$(prof "$code" "$list")" -v p="$(prof "$code" "$para")" -v v="$value" -v per="$per" 'BEGIN {
    n = split(l, a, ","); lo = (a[1] == "as source" && n > 1) ? a[2] : a[1]; hi = a[n]
    if (n > 1 && lo + 0 <= v / per && v / per <= hi + 0) print int(v / per); else if (p != "as source") print p }'
}

declare -A VENC=([h264]=libx264 [h265]=libx265 [av1]=libsvtav1 [vp9]=libvpx-vp9 [gif]=gif [copy]=copy)
declare -A AENC=([aac]=aac [opus]=libopus [flac]=flac [copy]=copy)
declare -A HB_VENC=([libx264]=x264 [libx265]=x265 [libsvtav1]=svt_av1 [libvpx-vp9]=VP9)
declare -A HB_AENC=([aac]=av_aac [libopus]=opus)
declare -A HB_FMT=([mp4]=av_mp4 [matroska]=av_mkv [webm]=av_webm)

# Fills FF (ffmpeg output options), HB (HandBrakeCLI options, empty when it has
# no near setting), EXT and LABEL from the profile section of a code.
derive() {
  local code=$1 format venc_shown venc aenc_shown aenc vsize rate ar ab channels volume line name value
  format=$(prof "$code" Format)
  EXT=$(prof "$code" FileExt)
  venc_shown=$(choice "$code" VideoEncoder)
  venc= aenc=
  [ -z "$venc_shown" ] || venc=${VENC[$venc_shown]:-}
  aenc_shown=$(choice "$code" AudioEncoder)
  [ -z "$aenc_shown" ] || aenc=${AENC[$aenc_shown]:-}
  vsize=$(choice "$code" VideoSize)
  rate=$(choice "$code" FrameRate)
  ar=$(choice "$code" SampleRate)
  ab=$(choice "$code" AudioBitRate)
  channels=$(choice "$code" Channel)
  volume=$(choice "$code" Volume)
  [ -z "$volume" ] || [ "$volume" = 100% ] || echo "modern_bench: $code: volume $volume is not applied to the others" >&2
  [ "$ar" = "as source" ] && ar=$(as_source "$code" SampleRate paraSampleRate 48000 1)
  [ "$ab" = "as source" ] && ab=$(as_source "$code" AudioBitRate paraAudioBitRate "$src_ab" 1000)
  case $channels in "stereo 2 channels") channels=2 ;; "mono 1 channel") channels=1 ;; *) channels= ;; esac
  FF=(-f "$format") HB=()
  LABEL="${venc_shown:-none}/${aenc_shown:-none} $EXT"
  if [ -z "$venc" ]; then
    FF+=(-vn)
  elif [ "$venc" = copy ]; then
    FF+=(-c:v copy)
  else
    FF+=(-c:v "$venc")
    [ "$rate" = "as source" ] || [ -z "$rate" ] || FF+=(-r "$rate")
    if [ "$venc" = gif ]; then
      # The program scales first, then makes the palette of the scaled pictures.
      FF+=(-vf "scale=${vsize%x*}:${vsize#*x},setsar=1/1,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse")
    elif [ "$vsize" != "as source" ] && [ -n "$vsize" ]; then
      FF+=(-s "$vsize")
    fi
  fi
  if [ -z "$aenc" ]; then
    FF+=(-an)
  elif [ "$aenc" = copy ]; then
    FF+=(-c:a copy)
  else
    FF+=(-c:a "$aenc")
    [ -z "$ar" ] || FF+=(-ar "$ar")
    [ -z "$channels" ] || FF+=(-ac "$channels")
    [ -z "$ab" ] || [ "$aenc" = flac ] || FF+=(-b:a "${ab}k")
    # The program writes 16-bit FLAC; the ffmpeg program would pick 32-bit
    # samples for decoded AAC.
    [ "$aenc" != flac ] || FF+=(-sample_fmt s16)
  fi
  local crf="" preset="" cpu_used=""
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    name=${line%%=*} value=${line#*=}
    case $name in
      vtag) FF+=(-tag:v "$value") ;;
      b) FF+=(-b:v "$value") ;;
      *) FF+=("-$name" "$value") ;;
    esac
    case $name in crf) crf=$value ;; preset) preset=$value ;; cpu-used) cpu_used=$value ;; esac
  done < <(prof "$code" ExtOptions | sed 's/<CRLF>/\n/g')

  # HandBrake: the same encoder library, quality and speed preset, the same
  # sound; no automatic crop, the source's size and timing.
  local hb_venc="" hb_fmt=${HB_FMT[$format]:-}
  [ -z "$venc" ] || hb_venc=${HB_VENC[$venc]:-}
  [ -n "$hb_venc" ] && [ -n "$hb_fmt" ] && [ -n "$crf" ] || return 0
  HB=(--format "$hb_fmt" -e "$hb_venc" -q "$crf" --crop-mode none --crop 0:0:0:0 --non-anamorphic)
  if [ "$vsize" != "as source" ] && [ -n "$vsize" ]; then
    HB+=(-w "${vsize%x*}" -l "${vsize#*x}")
  else
    HB+=(-w "$src_w" -l "$src_h")
  fi
  [ "$rate" = "as source" ] || [ -z "$rate" ] || HB+=(-r "$rate" --cfr)
  if [ "$hb_venc" = VP9 ]; then
    # HandBrake's VP9 presets name speeds; the profile's cpu-used and row
    # threading are passed to the encoder as they are.
    HB+=(--encoder-preset medium --encopts "deadline=good:cpu-used=${cpu_used:-2}:row-mt=1")
  elif [ -n "$preset" ]; then
    HB+=(--encoder-preset "$preset")
  fi
  local hb_aenc=""
  [ -z "$aenc" ] || hb_aenc=${HB_AENC[$aenc]:-}
  if [ -n "$hb_aenc" ]; then
    HB+=(-E "$hb_aenc")
    [ -z "$ab" ] || HB+=(-B "$ab")
    [ -z "$ar" ] || HB+=(-R "$(awk -v r="$ar" 'BEGIN { print r / 1000 }')")
    HB+=(-6 "$([ "$channels" = 1 ] && echo mono || echo stereo)")
  else
    HB+=(-a none)
  fi
}

# Runs a command, its output thrown away; appends "seconds max_rss_kb
# cpu_seconds" to a file, or "fail" when it did not succeed.
timed() {
  local into=$1; shift
  if /usr/bin/time -f "%e %M %U %S" -o "$work/t" "$@" >"$work/log" 2>&1; then
    awk '{ print $1, $2, $3 + $4 }' "$work/t" >>"$into"
  else
    echo fail >>"$into"
    echo "modern_bench: failed: $*" >&2
    tail -5 "$work/log" >&2
  fi
}
# Median seconds, largest peak memory (kB) and median processor seconds of a
# timing file; "-" when a run failed.
summary() {
  if [ ! -s "$1" ] || grep -q fail "$1"; then echo "- - -"; return; fi
  local cpu
  cpu=$(sort -n -k3 "$1" | awk '{ c[NR] = $3 } END { print c[int((NR + 1) / 2)] }')
  sort -n "$1" | awk -v c="$cpu" '{ t[NR] = $1; if ($2 > m) m = $2 } END { print t[int((NR + 1) / 2)], m, c }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
mark() { awk -v r="$1" -v t="$2" 'BEGIN { if (r == "-") print ""; else if (r <= t) print "ok"; else print "MISS" }'; }
# SSIM of an output's pictures against the source's at the same times.
ssim() {
  local file=$1
  [ -s "$file" ] || { echo "-"; return; }
  ffprobe -v error -select_streams v:0 -show_entries stream=codec_type -of csv=p=0 "$file" | grep -q video ||
    { echo "-"; return; }
  ffmpeg -hide_banner -nostats -i "$file" -i "$clip" -lavfi \
    "[0:v]setpts=PTS-STARTPTS,scale=$src_w:$src_h,format=yuv420p[a];[1:v]setpts=PTS-STARTPTS,format=yuv420p[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.*SSIM.* All:\([0-9.]*\).*/\1/p' | tail -1
}
kib() { [ -s "$1" ] && echo $(( $(stat -c %s "$1") / 1024 )) || echo "-"; }

declare -A T S
for code in "${codes[@]}"; do
  derive "$code"
  echo "$code: ${FF[*]}" >&2
  [ ${#HB[@]} = 0 ] || [ $handbrake = 0 ] || echo "$code: HandBrakeCLI ${HB[*]}" >&2
  for tool in ours ffmpeg hb; do : >"$work/$code.$tool"; done
  for _ in $(seq "$RUNS"); do
    rm -rf "$work/ours" && mkdir -p "$work/ours"
    timed "$work/$code.ours" env TOLVANE_CONFIG_DIR="$work/config" \
      "$cli" --format "$code" --output-dir "$work/ours" --progress none "$clip"
    timed "$work/$code.ffmpeg" ffmpeg -v error -y -i "$clip" "${FF[@]}" "$work/ffmpeg.$code.$EXT"
    if [ ${#HB[@]} -gt 0 ] && [ $handbrake = 1 ]; then
      timed "$work/$code.hb" HandBrakeCLI -i "$clip" -o "$work/hb.$code.$EXT" "${HB[@]}"
    fi
  done
  ours_file=$(find "$work/ours" -type f -name "*.$EXT" | head -1)
  read -r ot om oc < <(summary "$work/$code.ours")
  read -r ft fm fc < <(summary "$work/$code.ffmpeg")
  read -r ht hm hc < <(summary "$work/$code.hb")
  T[$code]="$LABEL|$ot|$ft|$ht|$om|$fm|$hm|$oc|$fc|$hc"
  S[$code]="$(kib "$ours_file")|$(kib "$work/ffmpeg.$code.$EXT")|$(kib "$work/hb.$code.$EXT")|$(ssim "$ours_file")|$(ssim "$work/ffmpeg.$code.$EXT")|$(ssim "$work/hb.$code.$EXT")"
done

echo "clip $clip (${size}, $fps fps, ${length} s, stereo 48 kHz); $(nproc) cores, automatic threads in every tool; runs $RUNS"
mb() { [ "$1" = - ] && echo - || awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
row='%-5s %-18s %7s %7s  %-10s %7s  %-10s %7s %7s %7s  %-10s %7s %7s\n'
printf "$row" code format ours_s ff_s "ours/ff" hb_s "ours/hb" ours_MB ff_MB hb_MB "mem/hb" cpu/ff cpu/hb
for code in "${codes[@]}"; do
  IFS='|' read -r label ot ft ht om fm hm oc fc hc <<<"${T[$code]}"
  rf=$(ratio "$ot" "$ft") rh=$(ratio "$ot" "$ht") rm=$(ratio "$om" "$hm")
  printf "$row" "$code" "$label" "$ot" "$ft" "$rf $(mark "$rf" 1.05)" "$ht" "$rh $(mark "$rh" 0.95)" \
    "$(mb "$om")" "$(mb "$fm")" "$(mb "$hm")" "$rm $(mark "$rm" 0.8)" "$(ratio "$oc" "$fc")" "$(ratio "$oc" "$hc")"
done
echo "targets: ours/ff <= 1.05, ours/hb <= 0.95, mem/hb <= 0.8"
echo
printf '%-5s %-18s %9s %9s %9s  %8s %8s %8s\n' code format ours_KiB ff_KiB hb_KiB ours_ssim ff_ssim hb_ssim
for code in "${codes[@]}"; do
  IFS='|' read -r label _ <<<"${T[$code]}"
  IFS='|' read -r os fs hs oq fq hq <<<"${S[$code]}"
  printf '%-5s %-18s %9s %9s %9s  %8s %8s %8s\n' "$code" "$label" "$os" "$fs" "$hs" "${oq:--}" "${fq:--}" "${hq:--}"
done
