#!/usr/bin/env bash
# quillet build STUB IPS -o OUT: the finished program is the stub's bytes and then the IPS
# file's; a stub holding the marker, a stub not ending in four zero bytes, and IPS files that
# do not read through to their end marker are refused with one line and status 1.
set -uo pipefail
quillet=$QUILLET_BUILD_DIR/tools/quillet
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

printf 'MZ stub image\x00\x00\x00\x00' >"$work/stub.exe"
printf 'PATCH\x00\x00\x02\x00\x03ABC\x00\x00\x08\x00\x00\x00\x04\x5aEOF' >"$work/good.ips"
"$quillet" build "$work/stub.exe" "$work/good.ips" -o "$work/out.exe" || fail "a good build failed"
cat "$work/stub.exe" "$work/good.ips" | cmp - "$work/out.exe" || fail "the output is not stub + IPS"
echo "ok: stub followed by the IPS data"

# refusal case: STUB-BYTES IPS-BYTES WORDS-OF-THE-LINE
refuse() {
  printf "$2" >"$work/case.exe"
  printf "$3" >"$work/case.ips"
  rm -f "$work/case-out.exe"
  local line status
  line=$("$quillet" build "$work/case.exe" "$work/case.ips" -o "$work/case-out.exe" 2>&1)
  status=$?
  [ $status -eq 1 ] || fail "$1: status $status"
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "$1: more than one line: $line"
  [[ $line == *"$4"* ]] || fail "$1: [$line] does not say '$4'"
  [ -e "$work/case-out.exe" ] && fail "$1: an output was written"
  echo "ok: refused $1"
}
refuse "a stub holding the marker" 'MZ\x00\x00\x00\x00PATCH\x00\x00\x00\x00' 'PATCHEOF' "patch marker"
refuse "a stub not ending in zeros" 'MZ stub\x00\x00\x00\x01' 'PATCHEOF' "four zero bytes"
refuse "a stub shorter than four bytes" 'MZ' 'PATCHEOF' "four zero bytes"
refuse "an IPS file without its header" 'MZ\x00\x00\x00\x00' 'PATCk\x00\x00\x01\x00\x01xEOF' "PATCH header"
refuse "an IPS file cut in a record" 'MZ\x00\x00\x00\x00' 'PATCH\x00\x00\x01\x00\x05ab' "end marker"
refuse "an IPS file without its end marker" 'MZ\x00\x00\x00\x00' 'PATCH\x00\x00\x01\x00\x01x' "end marker"

"$quillet" build "$work/stub.exe" -o "$work/x.exe" 2>/dev/null
[ $? -eq 2 ] || fail "a missing argument is not a usage error"
"$quillet" build "$work/stub.exe" "$work/missing.ips" -o "$work/x.exe" 2>/dev/null
[ $? -eq 1 ] || fail "a missing IPS file is not refused"
echo "quillet build: all checks passed"
