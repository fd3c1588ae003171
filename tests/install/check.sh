#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs:
# every file in place, the desktop entry and the metadata valid, and the
# installed program finding its profiles.
set -euo pipefail
build="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/usr" >/dev/null
for f in bin/tolvane bin/tolvane-convert share/applications/org.tolvane.VideoConverter.desktop \
         share/icons/hicolor/scalable/apps/org.tolvane.VideoConverter.svg share/metainfo/org.tolvane.VideoConverter.metainfo.xml \
         share/tolvane/tolvanezod3iraredav.ini include/tolvane/tolvane_framehook.h \
         lib/tolvane/plugins/drawbox.so share/doc/tolvane/user-guide.html share/doc/tolvane/copyright \
         share/doc/tolvane/changelog.gz share/man/man1/tolvane.1.gz share/man/man1/tolvane-convert.1.gz \
         share/bash-completion/completions/tolvane-convert; do
  [ -e "$root/usr/$f" ] || { echo "missing after install: $f"; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/org.tolvane.VideoConverter.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.tolvane.VideoConverter.metainfo.xml" || \
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.tolvane.VideoConverter.metainfo.xml"
# The installed converter reads the installed profiles (24 formats listed).
count=$("$root/usr/bin/tolvane-convert" --list-formats | grep -c '^ *[0-9]')
[ "$count" -ge 24 ] || { echo "installed tolvane-convert lists $count formats"; exit 1; }
echo "install check passed"
