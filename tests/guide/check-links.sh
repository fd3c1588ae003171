#!/usr/bin/env bash
# The user guide's links: every picture it shows is in docs/images (the
# picture maker wrote it and it was committed) and every link inside the
# page leads to a place that exists.
set -euo pipefail
docs="$1"
guide="$docs/user-guide.html"
failed=0
for picture in $(grep -o 'src="images/[^"]*"' "$guide" | sed 's/^src="//; s/"$//'); do
  [ -f "$docs/$picture" ] || { echo "the guide shows $picture, which is not in $docs/images"; failed=1; }
done
for anchor in $(grep -o 'href="#[^"]*"' "$guide" | sed 's/^href="#//; s/"$//'); do
  grep -q "id=\"$anchor\"" "$guide" || { echo "the guide links to #$anchor, which it does not have"; failed=1; }
done
[ "$failed" = 0 ] && echo "guide links check passed"
exit "$failed"
