#!/usr/bin/env bash
# quillet diff ORIGINAL MODIFIED -o OUT.ips: plain IPS files that `quillet apply` turns the
# original into the modified file with, and one-line refusals that write nothing.
set -uo pipefail
quillet=$QUILLET_BUILD_DIR/tools/quillet
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Pairs: scattered changes, growth with zeros and data, a file grown from nothing.
head -c 300000 /dev/urandom >"$work/a"
cp "$work/a" "$work/b"
for at in 17 5000 5003 123456 299999; do printf 'QQQQ' | dd of="$work/b" bs=1 seek=$at conv=notrunc 2>/dev/null; done
head -c 70000 /dev/zero >>"$work/b"
printf 'tail' >>"$work/b"
: >"$work/empty"
printf 'grown from nothing' >"$work/grown"
for pair in "a b" "a a" "empty grown"; do
  set -- $pair
  "$quillet" diff "$work/$1" "$work/$2" -o "$work/p.ips" || fail "diff $pair"
  tail -c 3 "$work/p.ips" | grep -q '^EOF$' || fail "$pair: the patch does not end with EOF"
  cp "$work/$1" "$work/target"
  "$quillet" apply "$work/p.ips" "$work/target" || fail "apply $pair"
  cmp -s "$work/target" "$work/$2" || fail "$pair: the patch does not make the modified file"
  echo "ok: $pair"
done
[ "$(stat -c %s "$work/p.ips")" -eq $((8 + 5 + 18)) ] || fail "the patch of a file grown from nothing is not one record"

# refusal case: WHAT EXPECTED-WORDS ARGS...
refuse() {
  local what=$1 words=$2 line status
  shift 2
  rm -f "$work/out.ips"
  line=$("$quillet" diff "$@" 2>&1)
  status=$?
  [ $status -eq 1 ] || fail "$what: status $status"
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "$what: more than one line: $line"
  [[ $line == *"$words"* ]] || fail "$what: [$line] does not say '$words'"
  [ -e "$work/out.ips" ] && fail "$what: an output was written"
  echo "ok: refused $what"
}
refuse "a shorter modified file" "shorter than the original" "$work/b" "$work/a" -o "$work/out.ips"
refuse "a missing original" "No such file or directory" "$work/missing" "$work/a" -o "$work/out.ips"
refuse "a folder as input" "Is a directory" "$work" "$work/a" -o "$work/out.ips"
cp "$work/a" "$work/a.keep"
ln -s "$work/a" "$work/link"
line=$("$quillet" diff "$work/a" "$work/b" -o "$work/link" 2>&1)
[ $? -eq 1 ] && [[ $line == *"same file"* ]] || fail "an output linked to an input is not refused: $line"
cmp -s "$work/a" "$work/a.keep" || fail "the input was overwritten"
echo "ok: refused an output that is an input under another name"

# Across the 16 MiB line: up to the last position an IPS record reaches (0xFFFFFF + 65535 - 1)
# the patch is IPS; one byte further it is IPS32, and IPS asked for is refused with the reason.
header() { head -c 5 "$1"; }
truncate -s $((0x1010000)) "$work/big"
cp "$work/big" "$work/big-near"
printf 'x' | dd of="$work/big-near" bs=1 seek=$((0x100FFFD)) conv=notrunc 2>/dev/null
"$quillet" diff "$work/big" "$work/big-near" -o "$work/near.ips" || fail "the last reachable position is refused"
[ "$(header "$work/near.ips")" == PATCH ] || fail "a change IPS reaches is not written as IPS"
"$quillet" diff "$work/big" "$work/big-near" -o "$work/near32.ips" --format ips32 || fail "--format ips32"
[ "$(header "$work/near32.ips")" == IPS32 ] || fail "--format ips32 does not write IPS32"
cp "$work/big-near" "$work/big-far"
printf 'x' | dd of="$work/big-far" bs=1 seek=$((0x100FFFE)) conv=notrunc 2>/dev/null
"$quillet" diff "$work/big" "$work/big-far" -o "$work/far.ips" || fail "a change past IPS's reach is refused"
[ "$(header "$work/far.ips")" == IPS32 ] || fail "a change past IPS's reach is not written as IPS32"
for case in "near big-near" "near32 big-near" "far big-far"; do
  set -- $case
  cp "$work/big" "$work/target"
  "$quillet" apply "$work/$1.ips" "$work/target" >/dev/null || fail "apply $1.ips"
  cmp -s "$work/target" "$work/$2" || fail "$1.ips does not make $2"
done
echo "ok: across the 16 MiB line"
refuse "a change no IPS offset reaches" "changes at 0x100FFFE, beyond 0x100FFFD, the last position an IPS record reaches" \
  "$work/big" "$work/big-far" -o "$work/out.ips" --format ips
line=$("$quillet" diff "$work/big" "$work/big-far" -o "$work/out.ips" --format ips16 2>&1)
[ $? -eq 2 ] && [[ $line == *"unknown format 'ips16'"* ]] || fail "an unknown format: $line"

"$quillet" diff "$work/a" "$work/b" 2>/dev/null
[ $? -eq 2 ] || fail "a missing output is not a usage error"
"$quillet" diff "$work/a" "$work/b" --output="$work/eq.ips" || fail "--output=FILE"
echo "quillet diff: all checks passed"
