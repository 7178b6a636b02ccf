#!/usr/bin/env bash
# quillet build STUB IPS -o OUT: the finished program is the stub's bytes and then the IPS
# file's; a stub holding the marker, a stub not ending in four zero bytes, and IPS files that
# do not read through to their end marker are refused with one line and status 1.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
work=$cli_work

# A stub of ours (see cli_fake_stub) with `tail` in place of its last bytes.
stub_with_tail() {  # OUT TAIL-PRINTF
  cli_fake_stub "$1"
  printf "$2" >"$work/tail.bin"
  python3 - "$1" "$work/tail.bin" <<'PY'
import sys
path, tail = sys.argv[1], open(sys.argv[2], "rb").read()
b = open(path, "rb").read()
open(path, "wb").write(b[:-4] + tail)
PY
}

cli_fake_stub "$work/stub.exe"
printf 'PATCH\x00\x00\x02\x00\x03ABC\x00\x00\x08\x00\x00\x00\x04\x5aEOF' >"$work/good.ips"
"$quillet" build "$work/stub.exe" "$work/good.ips" -o "$work/out.exe" || fail "a good build failed"
cat "$work/stub.exe" "$work/good.ips" | cmp - "$work/out.exe" || fail "the output is not stub + IPS"
echo "ok: stub followed by the IPS data"
printf 'IPS32\x01\x00\x00\x02\x00\x03ABC\x00\x00\x00\x08\x00\x00\x00\x04\x5aEEOF' >"$work/good32.ips"
"$quillet" build "$work/stub.exe" "$work/good32.ips" -o "$work/out32.exe" || fail "an IPS32 build failed"
cat "$work/stub.exe" "$work/good32.ips" | cmp - "$work/out32.exe" || fail "the output is not stub + IPS32"
echo "ok: stub followed by the IPS32 data"

# refusal case: NAME STUB-TAIL IPS-BYTES WORDS-OF-THE-LINE
refuse() {
  stub_with_tail "$work/case.exe" "$2"
  printf "$3" >"$work/case.ips"
  rm -f "$work/case-out.exe"
  local line status
  line=$("$quillet" build "$work/case.exe" "$work/case.ips" -o "$work/case-out.exe" 2>&1)
  status=$?
  [ $status -eq 1 ] || fail "$1: status $status"
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "$1: more than one line: $line"
  [[ $line == "quillet: $work/case."*": "*"$4"* ]] || fail "$1: [$line] does not say '$4'"
  [ -e "$work/case-out.exe" ] && fail "$1: an output was written"
  echo "ok: refused $1"
}
refuse "a stub holding the marker" '\x00\x00\x00\x00PATCH\x00\x00\x00\x00' 'PATCHEOF' "patch marker"
refuse "a stub holding the IPS32 marker" '\x00\x00\x00\x00IPS32\x00\x00\x00\x00' 'PATCHEOF' "patch marker"
refuse "an IPS32 file read as IPS" '\x00\x00\x00\x00' 'IPS32\x00\x00\x01\x00\x01xEOF' "end marker"
refuse "a stub not ending in zeros" '\x00\x00\x00\x01' 'PATCHEOF' "four zero bytes"
refuse "an IPS file without its header" '\x00\x00\x00\x00' 'PATCk\x00\x00\x01\x00\x01xEOF' "PATCH or IPS32 header"
refuse "an IPS file cut in a record" '\x00\x00\x00\x00' 'PATCH\x00\x00\x01\x00\x05ab' "end marker"
refuse "an IPS file without its end marker" '\x00\x00\x00\x00' 'PATCH\x00\x00\x01\x00\x01x' "end marker"
printf 'MZ' >"$work/short.exe"
err=$("$quillet" build "$work/short.exe" "$work/good.ips" -o "$work/x.exe" 2>&1)
[ $? -eq 1 ] && [[ $err == *"not a 32-bit Windows program" ]] || fail "a two-byte stub: $err"

"$quillet" build "$work/stub.exe" -o "$work/x.exe" 2>/dev/null
[ $? -eq 1 ] || fail "a lone IPS without a stub beside the tool is refused"
"$quillet" build "$work/stub.exe" "$work/good.ips" 2>/dev/null
[ $? -eq 2 ] || fail "a missing -o is a usage error"
"$quillet" build "$work/stub.exe" "$work/missing.ips" -o "$work/x.exe" 2>/dev/null
[ $? -eq 1 ] || fail "a missing IPS file is not refused"
"$quillet" build --help | grep -q "usage: quillet build \[STUB\] IPS -o OUT" || fail "build --help"
cli_finish
