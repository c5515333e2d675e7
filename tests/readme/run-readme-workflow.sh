#!/usr/bin/env bash
# Runs the README's content workflow block (the shell block after "<!-- readme-workflow -->")
# as a reader would, from the repository root, with the built programs on the PATH, and checks
# what it printed. Usage: run-readme-workflow.sh SOURCE_DIR PACK_DIR DEVSERVER_DIR PLAYER_DIR
set -euo pipefail
src="$1"
export PATH="$2:$3:$4:$PATH"
block=$(awk '/<!-- readme-workflow -->/ {found = 1; next}
             found && /^```sh$/ {inside = 1; next}
             inside && /^```$/ {exit}
             inside {print}' "$src/README.md")
if [ -z "$block" ]; then
  echo "no workflow block in $src/README.md" >&2
  exit 1
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
cd "$src"
if ! bash -euo pipefail -c "$block" > "$out" 2>&1; then
  cat "$out"
  echo "the README's workflow block failed" >&2
  exit 1
fi
cat "$out"
expect() {
  local count
  count=$(grep -c -- "$1" "$out" || true)
  if [ "$count" -ne "$2" ]; then
    echo "expected $2 line(s) with \"$1\", found $count" >&2
    exit 1
  fi
}
expect "ready to publish" 2
expect "game: Hello from Velmor sample" 2
# Release 2 changed one text: its bundle is the only download, for the diff and for the phone.
expect "download 1 of 3 bundles" 1
expect "^GET /update/bundles/texts_" 2
