#!/usr/bin/env bash
# quillet apply and quillet list on real files: bare IPS files and finished patch programs,
# backups, growth, every failure text, and the target left as it was when anything fails.
set -euo pipefail
quillet="${QUILLET_BUILD_DIR:?}/tools/quillet"
work=$(mktemp -d /tmp/quillet-cli-patch.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: got [$1], want [$2]"; }

# Fixtures: a patch as a bare file, the same behind an image, a cut one, a target.
python3 - <<'PY'
import struct
def rec(off, data): return struct.pack('>I', off)[1:] + struct.pack('>H', len(data)) + data
def run(off, n, v): return struct.pack('>I', off)[1:] + b'\0\0' + struct.pack('>HB', n, v)
records = rec(0x10, b'abc') + run(0x20, 5, 0x5A) + run(0x30, 0, 1) + rec(0x60, b'xy')
open('p.ips', 'wb').write(b'PATCH' + records + b'EOF' + b'\0\0\x08')
image = bytes((0x41 + i * 7 % 23) for i in range(3000)) + b'\0\0\0\0'
open('prog.exe', 'wb').write(b'MZ' + image + b'PATCH' + records + b'EOF')
open('cut.ips', 'wb').write(b'PATCH' + records[:-1])
open('empty.ips', 'wb').write(b'PATCHEOF')
open('none.bin', 'wb').write(image)
open('target.bin', 'wb').write(bytes(range(64)))
# What the records make of target.bin: grows to 0x62, never shortened by the trailing length.
t = bytearray(range(64)) + bytearray(0x62 - 64)
t[0x10:0x13] = b'abc'; t[0x20:0x25] = b'Z' * 5; t[0x60:0x62] = b'xy'
open('expected.bin', 'wb').write(bytes(t))
PY
cp target.bin original.bin

# list: number, offset and last position, tab-separated, for both kinds of patch.
want=$'1\t10\t12\n2\t20\t24\n3\t30\t2F\n4\t60\t61'
expect_eq "$("$quillet" list p.ips)" "$want" "list of a bare patch"
expect_eq "$("$quillet" list prog.exe)" "$want" "list of a patch program"
expect_eq "$("$quillet" list empty.ips)" "" "list of a patch without records"

# apply to copies of the target, with and without backup.
cp original.bin a.bin
"$quillet" apply p.ips a.bin || fail "apply of a bare patch"
cmp -s a.bin expected.bin || fail "bare patch result"
cp original.bin b.bin
echo old > b.bin_backup
"$quillet" apply prog.exe b.bin --replace-backup || fail "apply of a patch program"
cmp -s b.bin expected.bin || fail "patch program result"
cmp -s b.bin_backup original.bin || fail "backup holds the target as it was"
"$quillet" apply prog.exe b.bin || fail "second apply"
cmp -s b.bin expected.bin || fail "applying twice gives the same file"

# Failures: one line `quillet: FILE: TEXT`, a non-zero status, the target unchanged.
# The system's words for a missing file, a full disk (a file-size limit is one) and a refusal.
not_found=$(python3 -c 'import errno, os; print(os.strerror(errno.ENOENT))')
full_disk=$(python3 -c 'import errno, os; print(os.strerror(errno.ENOSPC))')
denied=$(python3 -c 'import errno, os; print(os.strerror(errno.EACCES))')
check_failure() {  # expected stderr line, command...
  local want=$1; shift
  cp original.bin c.bin
  local err status=0
  err=$("$@" 2>&1 >/dev/null) || status=$?
  [ $status -ne 0 ] || fail "$* succeeded"
  expect_eq "$err" "$want" "$*"
  cmp -s c.bin original.bin || fail "$*: target changed"
}
check_failure "quillet: missing.bin: $not_found" "$quillet" apply missing.bin c.bin
check_failure "quillet: nothere.bin: $not_found" "$quillet" apply p.ips nothere.bin
[ ! -e nothere.bin ] || fail "apply created a missing target"
check_failure "quillet: cut.ips: the patch is cut short or damaged (End of file)" "$quillet" apply cut.ips c.bin
check_failure "quillet: none.bin: no IPS patch in this file" "$quillet" apply none.bin c.bin
mkdir folder
check_failure "quillet: folder: Is a directory" "$quillet" apply p.ips folder
check_failure "quillet: cut.ips: the patch is cut short or damaged (End of file)" "$quillet" list cut.ips
check_failure "quillet: none.bin: no IPS patch in this file" "$quillet" list none.bin

# A real short write: a file-size limit below the size the patch grows the target to. With no
# room even for the journal the apply is refused before the first write; with room for the
# journal, the target's own short write is put back.
cp original.bin c.bin
err=$( (trap '' XFSZ; ulimit -f 0; exec "$quillet" apply p.ips c.bin) 2>&1 ) && fail "apply past a file-size limit succeeded"
expect_eq "$err" "quillet: c.bin.quillet-journal: $full_disk" "file-size limit below the journal"
cmp -s c.bin original.bin || fail "file-size limit: target changed"
python3 -c "
import struct
open('grow.ips', 'wb').write(b'PATCH' + b'\0\0\x10\0\x02ab' + struct.pack('>I', 1020)[1:] + b'\0\x10' + b'z' * 16 + b'EOF')
open('d.bin', 'wb').write(bytes(range(250)) * 4)"
cp d.bin d_original.bin
err=$( (trap '' XFSZ; ulimit -f 1; exec "$quillet" apply grow.ips d.bin) 2>&1 ) && fail "apply past a file-size limit succeeded"
expect_eq "$err" "quillet: d.bin: $full_disk" "file-size limit"
cmp -s d.bin d_original.bin || fail "file-size limit: target not put back"
[ ! -e d.bin.quillet-journal ] || fail "file-size limit: the journal stayed after the target was put back"

# A read-only target, as an ordinary user (root may write read-only files).
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null && id nobody >/dev/null 2>&1 &&
   runuser -u nobody -- "$quillet" --help >/dev/null 2>&1; then
  cp original.bin ro.bin && chmod 444 ro.bin && chmod 755 "$work"
  err=$(runuser -u nobody -- "$quillet" apply p.ips ro.bin 2>&1) && fail "read-only target patched"
  expect_eq "$err" "quillet: ro.bin: $denied" "read-only target"
  cmp -s ro.bin original.bin || fail "read-only target changed"
elif [ "$(id -u)" -ne 0 ]; then
  cp original.bin ro.bin && chmod 444 ro.bin
  err=$("$quillet" apply p.ips ro.bin 2>&1) && fail "read-only target patched"
  expect_eq "$err" "quillet: ro.bin: $denied" "read-only target"
fi

# The tool's own image holds no patch marker (the program never carries the raw bytes).
check_failure "quillet: $quillet: no IPS patch in this file" "$quillet" list "$quillet"

# Help and usage.
"$quillet" --help | grep -q "apply PATCH TARGET" || fail "quillet --help"
"$quillet" apply --help | grep -q "usage: quillet apply PATCH TARGET \[-o OUT\] \[--backup | --replace-backup\] \[--force\]" || fail "apply --help"
"$quillet" list --help | grep -q "usage: quillet list PATCH \[--check\]" || fail "list --help"
status=0; "$quillet" apply p.ips 2>/dev/null || status=$?
expect_eq "$status" 2 "apply with one argument"

[ $failures -eq 0 ] && echo "patch_apply: all passed"
exit $((failures > 0))
