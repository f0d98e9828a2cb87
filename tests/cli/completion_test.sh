#!/usr/bin/env bash
# The bash completion of kelmar740-cli: commands, a command's options, and
# the port list for -p taken from the tool itself. Usage: completion_test.sh CLI
set -u
cli=$1
source "$(dirname "$0")/../../scripts/completion/kelmar740-cli.bash"
failures=0
expect() {  # expect "words..." "a word the reply must hold" ["a word it must not"]
  local line=$1 want=$2 unwanted=${3:-}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$cli
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kelmar740_cli
  local reply=" ${COMPREPLY[*]} "
  if [[ -n $want && $reply != *" $want "* ]]; then
    echo "FAIL: '$line' -> [${COMPREPLY[*]}] lacks '$want'"; failures=$((failures + 1))
  fi
  if [[ -n $unwanted && $reply == *" $unwanted "* ]]; then
    echo "FAIL: '$line' -> [${COMPREPLY[*]}] holds '$unwanted'"; failures=$((failures + 1))
  fi
}
expect "cli " backup
expect "cli ba" backup identify
expect "cli -p demo fi" fill
expect "cli -p " demo
expect "cli --port d" demo
expect "cli fill --" --nozzle
expect "cli fill --" --full-tank
expect "cli fuel st" start
expect "cli status --" --side --nozzle
expect "cli --json identify --" --stay
expect "cli restore --" --no-snapshot
expect "cli journal --" --since
# After an option that takes a value, no option list: the value (a file
# where a file is expected).
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/a.dev" "$tmp/r.pdf"
for option in --station --technician --until --since --id --side --nozzle --code --keep-snapshots; do
  expect "cli report $option " "" --json
  expect "cli report $option -" "" --json
done
expect "cli report --image $tmp/" "$tmp/a.dev" --json
expect "cli report -o $tmp/" "$tmp/r.pdf" "$tmp/a.dev"
expect "cli --log $tmp/" "$tmp/a.dev" --json
expect "cli show --" --json --port
# Every command the tool's help lists is offered.
for command in $("$cli" --help | sed -n '/^Команды:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'); do
  expect "cli " "$command"
done
[ $failures -eq 0 ] && echo "bash completion: all cases passed"
exit $failures
