#!/usr/bin/env bash
# An in-place apply of a patch that rewrites most of its target writes the patched file whole
# beside it and renames it over the target: the target keeps its permissions (and its owner,
# where the tool may give it), a kill at any moment leaves the original or the patched file
# under the name, and what a kill leaves beside it goes with the next apply or with recover.
# A target with a second name, or reached through a link, is patched in place as before, so
# that every name sees the patched bytes and the link stays a link.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
work=$cli_work
cd "$work" || exit 1
pids=()
trap 'for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done; cli_cleanup' EXIT
cli_pause_library pause.so || { fail "cannot build the pausing library"; cli_finish; }

# A 4 MiB original and a patch whose records cover three quarters of it.
python3 - <<'PY'
import os, random, struct
rng = random.Random(5)
size = 4 << 20
original = bytearray(rng.randbytes(size))
patched = bytearray(original)
parts = [b'PATCH']
for at in range(0, size, 65536):
    n = 49152
    patched[at:at + n] = rng.randbytes(n)
    parts.append(struct.pack('>I', at)[1:] + struct.pack('>H', n) + bytes(patched[at:at + n]))
parts.append(b'EOF')
open('original.bin', 'wb').write(original)
open('patched.bin', 'wb').write(patched)
open('dense.ips', 'wb').write(b''.join(parts))
PY
inode() { stat -c %i "$1"; }
leftovers() { ls -A | grep -E '^t\.bin\.quillet-' | tr '\n' ' '; }

# The patched file takes the name, with the target's mode and owner.
cp original.bin t.bin
chmod 751 t.bin
owner="$(id -u):$(id -g)"
if [ "$(id -u)" = 0 ]; then owner=4321:8765; chown "$owner" t.bin; fi
before=$(inode t.bin)
"$quillet" apply dense.ips t.bin || fail "dense apply"
cmp -s t.bin patched.bin || fail "dense apply: not the patched file"
expect_eq "$(stat -c '%a %u:%g' t.bin)" "751 $owner" "dense apply: mode and owner"
[ "$(inode t.bin)" != "$before" ] || fail "dense apply: written in place, not as a new file"
expect_eq "$(leftovers)" "" "dense apply: files left beside the target"
echo "ok: a dense patch makes a new file with the target's mode and owner"

# A second name, or a link to the target: patched in place, every name sees it.
cp original.bin t.bin
ln -f t.bin second.bin
"$quillet" apply dense.ips t.bin || fail "dense apply to a file of two names"
cmp -s second.bin patched.bin || fail "dense apply to a file of two names: the other name kept the original"
rm -f second.bin
cp original.bin t.bin
ln -sf t.bin link.bin
"$quillet" apply dense.ips link.bin || fail "dense apply through a link"
[ -L link.bin ] || fail "dense apply through a link: the link was replaced"
cmp -s t.bin patched.bin || fail "dense apply through a link: the file it points to is not patched"
rm -f link.bin
echo "ok: a file of two names, or one reached through a link, is patched in place"

# Runs the dense apply held stopped where the pausing library's variables ($@) say; its pid
# is in $held.
apply_held() {
  env "$@" LD_PRELOAD=$work/pause.so ASAN_OPTIONS=verify_asan_link_order=0 \
    "$quillet" apply dense.ips t.bin 2>held.err &
  held=$!
  pids+=($held)
  cli_wait_stopped "$held" || fail "the apply did not stop ($*)"
}
removed="quillet: t.bin.quillet-result.tmp0: warning: left by an apply that was cut off while it wrote the patched file; removed"

# Killed while the patched file is written, or just before it takes the name: the original
# stays under the name; the next apply, or recover, removes what is left and says so.
for moment in PAUSE_AFTER_WRITING=/t.bin.quillet-result.tmp0 PAUSE_AT_RENAME=before; do
  for command in apply recover; do
    cp original.bin t.bin
    apply_held "$moment"
    kill -KILL "$held"; wait "$held" 2>/dev/null
    cmp -s t.bin original.bin || fail "killed at $moment: the target is not the original"
    expect_eq "$(leftovers)" "t.bin.quillet-result.tmp0 " "killed at $moment: what is left"
    if [ $command = apply ]; then
      out=$("$quillet" apply dense.ips t.bin 2>&1) || fail "apply after a kill at $moment: $out"
      expect_eq "$out" "$removed" "apply after a kill at $moment"
      cmp -s t.bin patched.bin || fail "apply after a kill at $moment: not the patched file"
    else
      out=$("$quillet" recover t.bin 2>&1)
      expect_eq "$out" "$removed
quillet: t.bin: no journal of an interrupted apply" "recover after a kill at $moment"
      cmp -s t.bin original.bin || fail "recover after a kill at $moment: not the original"
    fi
    expect_eq "$(leftovers)" "" "$command after a kill at $moment: files left"
  done
done
# Killed right after the rename: the patched file, nothing beside it.
cp original.bin t.bin
apply_held PAUSE_AT_RENAME=after
kill -KILL "$held"; wait "$held" 2>/dev/null
cmp -s t.bin patched.bin || fail "killed after the rename: not the patched file"
expect_eq "$(leftovers)" "" "killed after the rename: files left"
expect_eq "$("$quillet" recover t.bin 2>&1)" "quillet: t.bin: no journal of an interrupted apply" "recover after the rename"
echo "ok: a dense apply killed at any step leaves the original or the patched file"
cli_finish
