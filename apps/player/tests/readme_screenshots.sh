#!/usr/bin/env bash
# The README's pictures of the launcher screen are the ones velmor-screenshots writes: every
# picture the README shows comes out of the tool, at the size of the one in docs/screenshots/.
# Usage: readme_screenshots.sh VELMOR_SCREENSHOTS README.md
set -euo pipefail
TOOL="$1"
README="$2"
DOCS="$(dirname "$README")"
OUT="$(mktemp -d /tmp/velmor-readme-shots-XXXXXX)"
trap 'rm -rf "$OUT"' EXIT
"$TOOL" "$OUT" --scale 0.4 >/dev/null
size() { od -An -tu1 -j16 -N8 "$1" | tr -s ' ' | sed 's/^ //'; }
shown=$(grep -o 'docs/screenshots/[A-Za-z0-9_-]*\.png' "$README" | sort -u)
[ -n "$shown" ] || { echo "the README shows no screenshots"; exit 1; }
failed=0
for picture in $shown; do
  name=$(basename "$picture")
  if [ ! -f "$OUT/$name" ]; then
    echo "not written by velmor-screenshots: $name"; failed=1; continue
  fi
  if [ ! -f "$DOCS/$picture" ]; then
    echo "missing from the tree (run make screenshots): $picture"; failed=1; continue
  fi
  if [ "$(size "$OUT/$name")" != "$(size "$DOCS/$picture")" ]; then
    echo "size differs from a fresh picture (run make screenshots): $picture"; failed=1
  fi
done
exit $failed
