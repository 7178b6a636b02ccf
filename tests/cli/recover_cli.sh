#!/usr/bin/env bash
# quillet recover lays a journal back only into the file it was kept for: a journal copied
# beside another file, or one whose header was changed, is refused with nothing written. What a
# killed apply left while it wrote its journal is removed by the next apply or recover, which
# says so; a journal that cannot be removed after the target was put back is said to be left.
# A target that another program appends to while the apply writes its journal is refused
# untouched.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
work=$cli_work
cd "$work" || exit 1
pids=()
trap 'for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done; cli_cleanup' EXIT
cli_pause_library pause.so || { fail "cannot build the pausing library"; cli_finish; }

python3 - <<'PY'
import os, struct
size = 8 << 20
open('t_original.bin', 'wb').write(os.urandom(size))
parts = [b'PATCH']
for i in range(64):
    parts.append(struct.pack('>I', i * 131072)[1:] + b'\0\0' + struct.pack('>HB', 4096, i))
parts.append(b'EOF')
open('p.ips', 'wb').write(b''.join(parts))
PY

# Runs `quillet apply p.ips t.bin` held stopped right after its first write to the file whose
# path ends with $1; its pid is in $held.
apply_held_at() {
  PAUSE_AFTER_WRITING=$1 LD_PRELOAD=$work/pause.so ASAN_OPTIONS=verify_asan_link_order=0 \
    "$quillet" apply p.ips t.bin 2>held.err &
  held=$!
  pids+=($held)
  cli_wait_stopped "$held" || fail "the apply did not stop at its write to $1"
}

# A journal left by an apply killed after its first write to the target.
cp t_original.bin t.bin
apply_held_at /t.bin
kill -KILL "$held"; wait "$held" 2>/dev/null
[ -e t.bin.quillet-journal ] || fail "no journal after the killed apply"
cp t.bin t_killed.bin
cp t.bin.quillet-journal journal.keep

# Beside another file of the target's name, or with a header field changed: refused.
printf 'hello' >other.txt
cp journal.keep other.txt.quillet-journal
out=$("$quillet" recover other.txt 2>&1)
expect_eq "$?:$out" "1:quillet: other.txt: not the file its journal was kept for; nothing written" "recover into another file"
expect_eq "$(cat other.txt)" "hello" "recover into another file: the file"
[ -e other.txt.quillet-journal ] || fail "recover into another file removed the journal"
field() {  # JOURNAL OFFSET VALUE: the 8-byte little-endian field at OFFSET set to VALUE (Python)
  python3 -c 'import struct, sys; b = bytearray(open(sys.argv[1], "rb").read()); o = int(sys.argv[2]); v = eval(sys.argv[3].replace("OLD", str(struct.unpack_from("<Q", b, o)[0]))); struct.pack_into("<Q", b, o, v); open(sys.argv[1], "wb").write(b)' "$@"
}
for change in "8 OLD+1" "8 1<<40" "16 OLD+1" "32 OLD^1"; do
  cp journal.keep t.bin.quillet-journal
  field t.bin.quillet-journal $change
  out=$("$quillet" recover t.bin 2>&1)
  expect_eq "$?:$out" "1:quillet: t.bin.quillet-journal: not a whole journal of an apply" "journal field $change"
  cmp -s t.bin t_killed.bin || fail "journal field $change: the target changed"
done
cp journal.keep t.bin.quillet-journal
out=$("$quillet" recover t.bin) || fail "recover from the whole journal"
cmp -s t.bin t_original.bin || fail "recover: not the original"
echo "ok: a journal goes back only into the file it was kept for, its header checked"

# Killed while the journal is written: its temporary file stays; the next apply removes it
# and says so, and so does recover.
for command in apply recover; do
  cp t_original.bin t.bin
  apply_held_at /t.bin.quillet-journal.tmp0
  kill -KILL "$held"; wait "$held" 2>/dev/null
  [ -e t.bin.quillet-journal.tmp0 ] || fail "$command: no half-written journal after the kill"
  if [ $command = apply ]; then
    out=$("$quillet" apply p.ips t.bin 2>&1) || fail "apply after a half-written journal: $out"
  else
    out=$("$quillet" recover t.bin 2>&1)
  fi
  expect_eq "$out" "quillet: t.bin.quillet-journal.tmp0: warning: left by an apply that was cut off while it wrote its journal; removed$([ $command = recover ] && printf '\nquillet: t.bin: no journal of an interrupted apply')" \
    "$command after a half-written journal"
  [ -e t.bin.quillet-journal.tmp0 ] && fail "$command: the half-written journal stays"
done
echo "ok: a half-written journal is removed by the next apply or recover"

# A folder where the journal cannot be removed: the target is put back, the journal said to
# be left.
mkdir -p locked
cp t_killed.bin locked/t.bin
cp journal.keep locked/t.bin.quillet-journal
if chattr +a locked 2>/dev/null; then
  out=$("$quillet" recover locked/t.bin 2>&1)
  status=$?
  chattr -a locked
  expect_eq "$status:$out" "1:locked/t.bin: put back as it was before the interrupted apply
quillet: locked/t.bin.quillet-journal: could not be removed (the target is put back): remove it by hand" "recover in a locked folder"
  cmp -s locked/t.bin t_original.bin || fail "recover in a locked folder: not the original"
else
  echo "recover in a folder that keeps its names: skipped (no chattr +a here)"
fi

# Appended to by another program while the journal is written: refused untouched.
cp t_original.bin t.bin
apply_held_at /t.bin.quillet-journal.tmp0
head -c 100000 /dev/urandom >>t.bin
cp t.bin t_appended.bin
kill -CONT "$held"
wait "$held"
status=$?
expect_eq "$status:$(cat held.err)" \
  "1:quillet: t.bin: changed by another program while the apply made ready (its size or the file the name stands for); left alone" \
  "a target appended to during the apply"
cmp -s t.bin t_appended.bin || fail "a target appended to during the apply was written"
[ -e t.bin.quillet-journal ] && fail "a target appended to: the journal stays"
echo "ok: a target appended to while the journal is written is refused untouched"
cli_finish
