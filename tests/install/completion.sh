#!/usr/bin/env bash
# Sources the bash completion of tolvane-convert and checks what it offers:
# options, format codes, option values, files and folders. The program is
# found on PATH (its build folder) or by the path typed.
#   completion.sh PROGRAM COMPLETION_FILE
set -uo pipefail
program=$(realpath "$1")
source "$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
PATH="$(dirname "$program"):/usr/bin:/bin"
failures=0

# The candidates for the last word of a command line, sorted, on one line.
candidates() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _tolvane_convert
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

expect() {
  local want=$1 got
  shift
  got=$(candidates "$@")
  if [[ $got != "$want" ]]; then
    echo "FAIL: ${*@Q}: got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}

mkdir -p media/clips out
touch media/clip.mkv media/clip2.mp4 "media/with space.mov"

# want | the command line, its last word the one completed
expect "--font --format"                      tolvane-convert --fo
expect "--watermark-image --watermark-text"   tolvane-convert media/clip.mkv --water
expect "--in-opt --info --input"              tolvane-convert --in
expect "center full lbox pan"                 tolvane-convert --zoom ""
expect "bar json none"                        tolvane-convert --input a --progress ""
expect "all first none"                       tolvane-convert --audio ""
expect "400 401 402 403 404 405 406 407 408 409" tolvane-convert --format 40
expect "media/clip.mkv media/clip2.mp4 media/clips" tolvane-convert --format 202 media/cl
expect "media/with space.mov"                 tolvane-convert --input media/w
expect "media/clips"                          tolvane-convert --output-dir media/
expect ""                                     tolvane-convert --jobs ""

# Every format code, and only codes.
codes=$(candidates tolvane-convert --format "")
count=$(wc -w <<<"$codes")
if [[ $count -lt 24 || ! $codes =~ (^| )202( |$) || $codes =~ [^0-9\ ] ]]; then
  echo "FAIL: format codes: '$codes'"
  failures=$((failures + 1))
fi

# A path typed to the program is asked, with nothing on PATH; a file of the
# current folder that merely has the program's name is never run.
printf '#!/bin/sh\ntouch "%s/ran"\n' "$work" >tolvane-convert
chmod +x tolvane-convert
PATH=/usr/bin:/bin expect "--font --format" "$program" --fo
expect "--font --format" tolvane-convert --fo
[[ -e ran ]] && { echo "FAIL: ./tolvane-convert was run"; failures=$((failures + 1)); }

[[ $failures -eq 0 ]] && echo "completion check passed"
exit $((failures > 0))
