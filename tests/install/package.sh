#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary folder and checks it
# as a packager would: its name, Depends, files and their modes, stripped
# programs, compressed manual pages, and both programs running from the
# unpacked tree with their shipped data.
#   package.sh BUILD_DIR FIXTURE_DIR
set -euo pipefail
build=$(realpath "$1")
fixtures=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
version=$("$build/src/cli/tolvane-convert" --version | cut -d' ' -f2)
deb="$work/pkg/tolvane_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/pkg")"
[ "$(dpkg-deb -f "$deb" Package)" = tolvane ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"

# Depends: the libraries opened at run time, named by hand, and the linked
# Qt libraries that dpkg-shlibdeps found.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for p in libavcodec59 libavformat59 libavfilter8 libswscale6 libswresample4 libavutil57 libsdl2-2.0-0 \
         libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6svg6 libc6 libstdc++6; do
  grep -qxF "$p" <<<"$names" || fail "Depends lacks $p: $depends"
done

# Owners and modes: root everywhere, folders 755, programs 755, the rest 644.
dpkg-deb -c "$deb" | awk '
  $2 != "root/root" { print "owner " $2 ": " $6; bad = 1 }
  $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
  $1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
  $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print "mode " $1 ": " $6; bad = 1 }
  END { exit bad }' || fail "owners or modes"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in bin/tolvane bin/tolvane-convert share/tolvane/tolvanezod3iraredav.ini \
         include/tolvane/tolvane_framehook.h lib/tolvane/plugins/drawbox.so \
         share/doc/tolvane/examples/drawbox.c share/doc/tolvane/user-guide.html \
         share/doc/tolvane/images/main-window.png share/doc/tolvane/copyright share/doc/tolvane/changelog.gz \
         share/man/man1/tolvane.1.gz share/man/man1/tolvane-convert.1.gz \
         share/bash-completion/completions/tolvane-convert \
         share/applications/org.tolvane.VideoConverter.desktop \
         share/icons/hicolor/scalable/apps/org.tolvane.VideoConverter.svg \
         share/metainfo/org.tolvane.VideoConverter.metainfo.xml; do
  [ -f "$root/usr/$f" ] || fail "missing in the package: usr/$f"
done
[ -z "$(find "$root/usr/share/doc/tolvane" -name '*.1')" ] || fail "manual page sources among the documents"
for f in bin/tolvane bin/tolvane-convert lib/tolvane/plugins/drawbox.so; do
  ! readelf -S --wide "$root/usr/$f" | grep -Eq '\.symtab|\.debug_' || fail "not stripped: usr/$f"
done
for f in share/man/man1/tolvane.1.gz share/man/man1/tolvane-convert.1.gz share/doc/tolvane/changelog.gz; do
  gzip -t "$root/usr/$f" || fail "not gzip: usr/$f"
done
head -1 "$root/usr/share/doc/tolvane/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"
zcat "$root/usr/share/doc/tolvane/changelog.gz" | head -1 | grep -q "^tolvane ($version)" ||
  fail "changelog does not begin with this version"

# Both programs from the unpacked tree, with a settings folder of their own.
export TOLVANE_CONFIG_DIR="$work/config" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
mkdir -p "$TOLVANE_CONFIG_DIR"
cli="$root/usr/bin/tolvane-convert"
[ "$("$cli" --version)" = "tolvane-convert $version" ] || fail "tolvane-convert --version"
count=$("$cli" --list-formats | grep -c '^ *[0-9]')
[ "$count" -ge 24 ] || fail "tolvane-convert lists $count formats"
# The profiles come from ../share/tolvane: without them the converter warns
# that the format has no section.
"$cli" --format 202 --output-dir "$work/out" --trim 0+1 --progress none "$fixtures/h264_aac.mkv" \
  >"$work/convert.out" 2>"$work/convert.err" || { cat "$work/convert.out" "$work/convert.err"; fail "conversion"; }
! grep -q "has no section" "$work/convert.err" || { cat "$work/convert.err"; fail "profiles not found"; }
[ -n "$(find "$work/out" -name '*.mp4' -size +0)" ] || fail "no output: $(ls "$work/out")"
# The example plug-in by its bare name, from the package's plug-in folder.
"$cli" --input "$fixtures/h264_aac.mkv" --output "$work/out/box.mkv" --opt vcodec=ffv1 --opt t=1 \
  --opt "vhook=drawbox.so 0 0 16 16" --progress none >/dev/null 2>"$work/hook.err" ||
  { cat "$work/hook.err"; fail "the example plug-in by name"; }

[ "$("$root/usr/bin/tolvane" --version)" = "tolvane $version" ] || fail "tolvane --version"
# The window starts, paints and ends on its own.
report=$(TOLVANE_STARTUP_REPORT=1 timeout 60 "$root/usr/bin/tolvane") || fail "tolvane did not start and end"
grep -q '"first_paint_ns"' <<<"$report" || fail "tolvane painted no window: $report"

# Debian's own checker, where it is installed: no errors.
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
fi
echo "package check passed"
