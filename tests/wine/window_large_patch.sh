#!/usr/bin/env bash
# A patch program of 1 GiB under Wine (a 32-bit process): the window lists its 16384 records,
# patches a file that grows to 1 GiB from them, and the process's peak resident memory stays
# far below the patch's size (the patch is read from the self-copy as it is walked and written,
# never held whole).
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

dl=$work/dl
game=$work/game
mkdir -p "$dl" "$game"
records=16384
python3 - "$work/big.ips" "$records" <<'PY'
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as out:
    out.write(b"IPS32")
    for i in range(count):
        data = bytes([i % 251]) * 65535
        out.write(struct.pack(">IH", i * 65535, 65535) + data)
    out.write(b"EEOF")
PY
# The program as `quillet build` makes it, the stub and then the patch (the 32-bit tool reads
# its inputs into memory, which a gigabyte does not fit).
cat "$stub" "$work/big.ips" >"$dl/big1g.exe"
[ "$(stat -c %s "$dl/big1g.exe")" -gt $((1 << 30)) ] || fail "the program is not 1 GiB"
rm -f "$work/big.ips"
printf 'x' >"$game/data.bin"
chmod 666 "$game/data.bin"

start_program "$dl" "$(winpath "$dl/big1g.exe")" big1g
drive click big1g "Выбрать файл"
drive choose big1g "$(winpath "$game/data.bin")" >/dev/null || fail "could not choose the target"
chosen="     Статус: файл выбран!"
expect "status after a choice" "$chosen" "$(wait_status big1g "$chosen")"
drive click big1g "Патчить!"
expect "patched" "Операция завершена!" "$(field text "$(drive message big1g)")"

# The program's own process: its command line names the program in this test's folder.
peak=0
for status in /proc/[0-9]*/status; do
  pid=${status#/proc/}
  pid=${pid%/status}
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "${work##*/}" || continue
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'big1g\.exe' || continue
  kb=$(sed -n 's/^VmHWM:\s*\([0-9]*\) kB/\1/p' "$status" 2>/dev/null)
  [ -n "$kb" ] && [ "$kb" -gt "$peak" ] && peak=$kb
done
[ "$peak" -gt 0 ] || fail "the program's process was not found"
echo "peak resident memory of the patch program: $((peak / 1024)) MiB"
[ "$peak" -lt $((128 * 1024)) ] || fail "the patch program's peak resident memory is $((peak / 1024)) MiB"

python3 - "$game/data.bin" "$records" <<'PY' || fail "the patched file"
import os, sys
path, count = sys.argv[1], int(sys.argv[2])
assert os.path.getsize(path) == count * 65535, os.path.getsize(path)
with open(path, "rb") as f:
    for i in range(count):
        block = f.read(65535)
        assert block == bytes([i % 251]) * 65535, "record %d" % i
PY
echo "ok: a 1 GiB IPS32 program patches within bounded memory"
