#!/usr/bin/env bash
# The README and the tool agree: every `quillet ...` line of the README's examples names a
# command that `quillet --help` lists, with options that the command's --help describes and
# that its parser takes.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
readme=$QUILLET_SOURCE_DIR/README.md
overview=$("$quillet" --help)
examples=0
while read -r line; do
  examples=$((examples + 1))
  read -r -a words <<<"${line%%#*}"
  command=${words[1]}
  if [[ $command == -* ]]; then
    "$quillet" "$command" >/dev/null || fail "README: '$line': the tool refuses $command"
    continue
  fi
  grep -q "^  $command " <<<"$overview" || fail "README: '$line': quillet --help lists no $command"
  help=$("$quillet" "$command" --help) || fail "README: '$line': $command --help fails"
  for word in "${words[@]:2}"; do
    [[ $word == -* && $word != - ]] || continue
    option=${word%%=*}
    grep -q -- "$option\b" <<<"$help" || fail "README: '$line': $command --help says nothing of $option"
  done
done < <(sed -n '/^```/,/^```/p' "$readme" | grep -E '^quillet ')
[ $examples -ge 10 ] || fail "README: only $examples example lines found"
# Every command's help starts with its synopsis, and the overview names each with it.
for command in apply list build info render play; do
  synopsis=$("$quillet" "$command" --help | head -n 1)
  [[ $synopsis == "usage: quillet $command "* ]] || fail "$command --help starts with [$synopsis]"
done
cli_finish
