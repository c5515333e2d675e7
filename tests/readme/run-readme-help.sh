#!/usr/bin/env bash
# Holds the README's option listings to what the programs print: every block after a
# "<!-- readme-help PROGRAM [SUBCOMMAND] -->" marker must be the program's `--help` at 100
# columns. Usage: run-readme-help.sh SOURCE_DIR PROGRAM_DIR... [--update]
# (--update rewrites the blocks in place from the programs' output).
set -euo pipefail
src="$1"
shift
update=0
for dir in "$@"; do
  if [ "$dir" = --update ]; then update=1; else PATH="$dir:$PATH"; fi
done
export PATH COLUMNS=100
readme="$src/README.md"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0
count=0
state=text
command=()
while IFS= read -r line; do
  case "$state" in
    text)
      printf '%s\n' "$line" >> "$out"
      if [[ "$line" =~ ^\<\!--\ readme-help\ (.*)\ --\>$ ]]; then
        read -r -a command <<< "${BASH_REMATCH[1]}"
        state=open
      fi
      ;;
    open)
      [ "$line" = '```text' ] || { echo "no \`\`\`text block after readme-help ${command[*]}" >&2; exit 1; }
      printf '%s\n' "$line" >> "$out"
      block=""
      state=block
      ;;
    block)
      if [ "$line" = '```' ]; then
        printed=$("${command[@]}" --help)
        count=$((count + 1))
        if [ "$printed" != "${block%$'\n'}" ]; then
          if [ "$update" = 1 ]; then
            echo "updated: ${command[*]}"
          else
            echo "README's listing of \`${command[*]} --help\` differs from the program's:" >&2
            diff <(printf '%s\n' "${block%$'\n'}") <(printf '%s\n' "$printed") >&2 || true
            failed=1
          fi
        fi
        printf '%s\n```\n' "$printed" >> "$out"
        state=text
      else
        block+="$line"$'\n'
      fi
      ;;
  esac
done < "$readme"
[ "$count" -gt 0 ] || { echo "no readme-help blocks in $readme" >&2; exit 1; }
if [ "$update" = 1 ]; then
  cp "$out" "$readme"
  exit 0
fi
[ "$failed" = 0 ] || exit 1
echo "$count option listings match the programs"
