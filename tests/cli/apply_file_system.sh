#!/usr/bin/env bash
# quillet apply against what a file system can hold besides plain files, and against being
# stopped: backups never written through a link or over an older one unasked, a backup cut
# short by a full disk, pipes and devices as targets, two applies on one target, stop signals
# in the middle of a large apply, a killed apply put back by `quillet recover`, and failures
# in the system's own words.
set -euo pipefail
quillet="${QUILLET_BUILD_DIR:?}/tools/quillet"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quillet-cli-fs.XXXXXX)
pids=()
cleanup() {
  # KILL: a process held stopped would not act on anything milder.
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: got [$1], want [$2]"; }
# Names in the folder beyond the fixtures: fragments and temporary files a failure left.
leftovers() { ls -A | grep -vxE 'p\.ips|t\.bin|original\.bin|expected\.bin|big\.(bin|ips)|big32\.ips|big_(original|expected|expected32)\.bin|other\.bin|other_original\.bin' || true; }

python3 - <<'PY'
import os, struct
def rec(off, data): return struct.pack('>I', off)[1:] + struct.pack('>H', len(data)) + data
open('p.ips', 'wb').write(b'PATCH' + rec(4, b'new!') + rec(300, b'tail') + b'EOF')
t = bytes((i * 13) % 256 for i in range(2000))
open('t.bin', 'wb').write(t)
e = bytearray(t); e[4:8] = b'new!'; e[300:304] = b'tail'
open('expected.bin', 'wb').write(bytes(e))
open('other.bin', 'wb').write(b'somebody else\n' * 10)
# A large target with a patch whose run records cover it many times over: the apply takes
# long enough to be stopped half-way.
size, runs, length = 16 << 20, 200000, 65535
open('big.bin', 'wb').write(os.urandom(size))
parts = [b'PATCH']
for i in range(runs):
    parts.append(struct.pack('>I', i * 65536 * 7 % (size - length))[1:] + b'\0\0' + struct.pack('>HB', length, i % 251))
parts.append(b'EOF')
open('big.ips', 'wb').write(b''.join(parts))
# The same runs as IPS32 (four-byte offsets), and data past 16 MiB that only IPS32 reaches.
wide = [b'IPS32'] + [struct.pack('>I', i * 65536 * 7 % (size - length)) + b'\0\0' + struct.pack('>HB', length, i % 251)
                     for i in range(runs)]
wide += [struct.pack('>IH', 0x1100000, 4) + b'far!', b'EEOF']
open('big32.ips', 'wb').write(b''.join(wide))
PY
cp t.bin original.bin
cp big.bin big_original.bin
cp big.bin big_expected.bin
"$quillet" apply big.ips big_expected.bin
cp big.bin big_expected32.bin
"$quillet" apply big32.ips big_expected32.bin
cp other.bin other_original.bin
restore() { cp original.bin t.bin; rm -f t.bin_backup; }

# --- Backups through links, over older backups ---------------------------------------------
# A link at the backup's name, to the target itself or to another file: refused, nothing
# written through it, the target unchanged.
for link_to in t.bin other.bin; do
  restore
  ln -s "$link_to" t.bin_backup
  err=$("$quillet" apply p.ips t.bin --backup 2>&1) && fail "backup through a link to $link_to accepted"
  if [ "$link_to" == t.bin ]; then
    expect_eq "$err" "quillet: t.bin_backup: is the same file as t.bin; nothing written" "backup name linked to the target"
  else
    expect_eq "$err" "quillet: t.bin_backup: not a regular file" "backup name linked to $link_to"
  fi
  cmp -s t.bin original.bin || fail "backup link to $link_to: the target changed"
  cmp -s other.bin other_original.bin || fail "backup link to $link_to: the linked file changed"
  err=$("$quillet" apply p.ips t.bin --replace-backup 2>&1) && fail "backup through a link to $link_to replaced"
  cmp -s t.bin original.bin || fail "forced backup link to $link_to: the target changed"
  [ -L t.bin_backup ] || fail "the link at the backup name went"
done
echo "ok: a link at the backup name is refused and never written through"

# An older backup is replaced only with --replace-backup; a second name of another file is then
# given over as a name, and that file keeps its bytes.
restore
echo older > t.bin_backup
err=$("$quillet" apply p.ips t.bin --backup 2>&1) && fail "an older backup was replaced unasked"
expect_eq "$err" "quillet: t.bin_backup: a backup is already there and is kept; --replace-backup replaces it" "older backup"
expect_eq "$(cat t.bin_backup)" "older" "older backup kept"
cmp -s t.bin original.bin || fail "older backup: the target changed"
rm t.bin_backup
ln other.bin t.bin_backup
"$quillet" apply p.ips t.bin --replace-backup || fail "a forced backup over a hard link"
cmp -s t.bin_backup original.bin || fail "forced backup: not the original target"
cmp -s other.bin other_original.bin || fail "forced backup: the other name's file was written"
cmp -s t.bin expected.bin || fail "forced backup: the target is not patched"
expect_eq "$(leftovers)" "t.bin_backup" "forced backup: leftovers"
echo "ok: an older backup is replaced only with --replace-backup, as a name"

# A backup cut short by a full disk (a file-size limit below the target's size): the older
# backup stays, no fragment, the target unchanged.
restore
echo older > t.bin_backup
err=$( (trap '' XFSZ; ulimit -f 1; exec "$quillet" apply p.ips t.bin --replace-backup) 2>&1 ) &&
  fail "a backup past the file-size limit succeeded"
expect_eq "$err" "quillet: t.bin_backup: $(python3 -c 'import errno, os; print(os.strerror(errno.ENOSPC))')" \
  "backup on a full disk"
expect_eq "$(cat t.bin_backup)" "older" "backup on a full disk: the older backup"
expect_eq "$(leftovers)" "t.bin_backup" "backup on a full disk: leftovers"
cmp -s t.bin original.bin || fail "backup on a full disk: the target changed"
echo "ok: a backup cut short leaves the older one and no fragment"

# --- Targets that are not regular files ------------------------------------------------------
restore
mkfifo fifo
for target in fifo /dev/null /dev/zero; do
  for backup in "" --backup; do
    status=0
    err=$(timeout 20 "$quillet" apply p.ips "$target" $backup 2>&1) || status=$?
    expect_eq "$status" 1 "apply to $target $backup: status"
    expect_eq "$err" "quillet: $target: not a regular file" "apply to $target $backup"
  done
done
# Outputs too: a pipe or a device at an output's name is refused at once.
song=${QUILLET_SOURCE_DIR:?}/tests/fixtures/channels_64.xm
for output in fifo /dev/null; do
  status=0
  err=$(timeout 20 "$quillet" render "$song" -o "$output" --seconds 1 2>&1) || status=$?
  expect_eq "$status" 1 "render to $output: status"
  expect_eq "$err" "quillet: $output: not a regular file" "render to $output"
  status=0
  err=$(timeout 20 "$quillet" apply p.ips t.bin -o "$output" 2>&1) || status=$?
  expect_eq "$status" 1 "apply -o $output: status"
  expect_eq "$err" "quillet: $output: not a regular file" "apply -o $output"
done
cmp -s t.bin original.bin || fail "apply -o to a pipe changed the target"
[ ! -e fifo_backup ] || fail "a backup of the pipe was made"
rm fifo
expect_eq "$(leftovers)" "" "not regular files: leftovers"
err=$("$quillet" apply <(cat p.ips) t.bin 2>&1) && fail "a patch from a pipe"
expect_eq "$err" "quillet: /dev/fd/${err#quillet: /dev/fd/}" "pipe patch line"
case $err in *"Illegal seek") ;; *) fail "a failure without a name of its own is not in the system's words: $err" ;; esac
echo "ok: pipes and devices refused at once, failures in the system's words"

# --- Two applies on one target ---------------------------------------------------------------
restore
flock -x -o t.bin sleep 6 &
pids+=($!)
sleep 0.3
start=$(date +%s%N)
err=$("$quillet" apply p.ips t.bin 2>&1) && fail "an apply went ahead on a held target"
waited=$(( ($(date +%s%N) - start) / 1000000 ))
expect_eq "$err" "quillet: t.bin: in use by another program" "held target"
[ "$waited" -ge 1500 ] || fail "the second apply did not wait a moment (${waited} ms)"
cmp -s t.bin original.bin || fail "held target: changed"
kill "${pids[-1]}" 2>/dev/null || true
wait "${pids[-1]}" 2>/dev/null || true
"$quillet" apply p.ips t.bin || fail "apply once the target is free"
cmp -s t.bin expected.bin || fail "apply once the target is free: result"
echo "ok: a target held by another apply is refused after a moment"

# --- Stopped in the middle ---------------------------------------------------------------------
# The apply is held at a known point: a small library preloaded into the tool stops the
# process (SIGSTOP) right after its first write to the target has gone through, so the
# target is part-written and the journal is on the disk, however fast the apply is.
cc -shared -fPIC -O1 -o pause.so "$here/pause_after_write.c" -ldl || fail "cannot build the pausing library"

# Starts an apply of the large patch with default signal dispositions (a background job of a
# script ignores SIGINT) and waits until it has stopped after its first write to the target.
start_big_apply() {  # [PATCH]
  local patch=${1:-big.ips}
  cp big_original.bin big.bin
  PAUSE_AFTER_WRITING=/big.bin LD_PRELOAD=$work/pause.so ASAN_OPTIONS=verify_asan_link_order=0 python3 -c '
import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP): signal.signal(s, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$quillet" apply "$patch" big.bin 2>stop.err &
  big_pid=$!
  pids+=($big_pid)
  local state=""
  for _ in $(seq 1 600); do
    state=$(cut -d' ' -f3 "/proc/$big_pid/stat" 2>/dev/null || true)
    case $state in T*|"") break ;; esac
    sleep 0.05
  done
  case $state in T*) ;; *) fail "the apply did not stop after its first write (state '$state')"; return ;; esac
  [ -e big.bin.quillet-journal ] || fail "no journal on the disk at the first write"
  if cmp -s big.bin big_original.bin; then fail "the first write did not reach the target"; fi
}

for signal in INT TERM HUP; do
  start_big_apply
  kill -s "$signal" "$big_pid"
  kill -s CONT "$big_pid"
  status=0
  wait "$big_pid" 2>/dev/null || status=$?
  expect_eq "$status" $((128 + $(kill -l "$signal"))) "SIG$signal: status"
  expect_eq "$(cat stop.err)" "quillet: big.bin: interrupted; put back as it was" "SIG$signal: message"
  cmp -s big.bin big_original.bin || fail "SIG$signal: the target is not as it was"
  rm -f stop.err
  expect_eq "$(leftovers)" "pause.so" "SIG$signal: leftovers"
done
echo "ok: SIGINT, SIGTERM and SIGHUP in the middle of the writes roll the apply back before it ends"

# Killed outright in the middle: the journal stays, apply refuses the target, recover puts
# it back byte for byte.
start_big_apply
kill -KILL "$big_pid"
wait "$big_pid" 2>/dev/null || true
rm -f stop.err
[ -e big.bin.quillet-journal ] || fail "the journal went with the killed apply"
# Many times the buffer it is written and read back through: recover reads it in pieces.
[ "$(stat -c %s big.bin.quillet-journal)" -gt $((8 << 20)) ] || fail "the journal is smaller than this test needs"
err=$("$quillet" apply big.ips big.bin 2>&1) && fail "apply over a leftover journal"
expect_eq "$err" "quillet: big.bin: an interrupted apply left big.bin.quillet-journal; 'quillet recover big.bin' puts it back first" \
  "apply over a leftover journal"
out=$("$quillet" recover big.bin) || fail "recover after SIGKILL"
expect_eq "$out" "big.bin: put back as it was before the interrupted apply" "recover's line"
cmp big.bin big_original.bin || fail "recover after SIGKILL: not the original bytes"
expect_eq "$(leftovers)" "pause.so" "recover after SIGKILL: leftovers"
echo "ok: a killed apply is put back byte for byte by quillet recover"
err=$("$quillet" recover big.bin 2>&1) && fail "recover without a journal"
expect_eq "$err" "quillet: big.bin: no journal of an interrupted apply" "recover without a journal"
"$quillet" apply big.ips big.bin || fail "apply after recover"
cmp -s big.bin big_expected.bin || fail "apply after recover: result"
expect_eq "$(leftovers)" "pause.so" "apply after recover: leftovers"

# The same for an IPS32 patch that also grows the target past 16 MiB: recover puts back the
# bytes and the length.
start_big_apply big32.ips
kill -KILL "$big_pid"
wait "$big_pid" 2>/dev/null || true
rm -f stop.err
[ -e big.bin.quillet-journal ] || fail "IPS32: the journal went with the killed apply"
"$quillet" recover big.bin >/dev/null || fail "IPS32: recover after SIGKILL"
cmp big.bin big_original.bin || fail "IPS32: recover after SIGKILL: not the original bytes and length"
"$quillet" apply big32.ips big.bin || fail "IPS32: apply after recover"
cmp -s big.bin big_expected32.bin || fail "IPS32: apply after recover: result"
[ "$(stat -c %s big.bin)" -eq $((0x1100004)) ] || fail "IPS32: the target did not grow past 16 MiB"
expect_eq "$(leftovers)" "pause.so" "IPS32: leftovers"
echo "ok: a killed IPS32 apply is put back by quillet recover"

# A damaged journal is refused before anything is written.
cp big_original.bin big.bin
printf 'QUILJRN1 but cut' > big.bin.quillet-journal
err=$("$quillet" recover big.bin 2>&1) && fail "recover from a damaged journal"
expect_eq "$err" "quillet: big.bin.quillet-journal: not a whole journal of an apply" "damaged journal"
cmp -s big.bin big_original.bin || fail "a damaged journal changed the target"
rm big.bin.quillet-journal

[ $failures -eq 0 ] && echo "apply_file_system: all passed"
exit $((failures > 0))
