#!/usr/bin/env bash
# An IPS32 patch program through the window, for a sparse 5 GiB file with changes around the
# IPS32 end-marker offset and past 4 GiB: chosen in the dialog, patched, and afterwards the
# file holds the records' bytes there and nothing else changed, its length as it was.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

dl=$work/dl
game=$work/game
mkdir -p "$dl" "$game"
python3 - "$work/big.ips" <<'PY'
import struct, sys
records = [(0x45454F45, b"\x01\x02"), (0x45454F47, b"mid"), (0xFFFFFFF0, None, 0x40, 0x7E), (0xFFFFFFFF, b"past 4 GiB")]
out = bytearray(b"IPS32")
for record in records:
    out += struct.pack(">I", record[0])
    if record[1] is None:
        out += struct.pack(">HHB", 0, record[2], record[3])
    else:
        out += struct.pack(">H", len(record[1])) + record[1]
out += b"EEOF"
open(sys.argv[1], "wb").write(out)
PY
build_program "$work/big.ips" "$dl/mypatch.exe"
truncate -s 5G "$game/data.bin"
chmod 666 "$game/data.bin"

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive click mypatch "Выбрать файл"
drive choose mypatch "$(winpath "$game/data.bin")" >/dev/null || fail "could not choose the target"
chosen="     Статус: файл выбран!"
expect "status after a choice" "$chosen" "$(wait_status mypatch "$chosen")"
drive click mypatch "Патчить!"
expect "patched" "Операция завершена!" "$(field text "$(drive message mypatch)")"

python3 - "$game/data.bin" <<'PY' || fail "the patched 5 GiB file"
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
size = os.fstat(fd).st_size
assert size == 5 << 30, "length %d" % size
want = {0x45454F45: b"\x01\x02", 0x45454F47: b"mid", 0xFFFFFFF0: b"\x7e" * 0x40, 0x100000030: b"\0",
        0xFFFFFFFF: b"past 4 GiB"}
# Later records over earlier ones: the last record lies over ten bytes of the run.
want[0xFFFFFFF0] = b"\x7e" * 0xF
want[0x100000009] = b"\x7e" * 0x27
for at, data in want.items():
    got = os.pread(fd, len(data), at)
    assert got == data, "at %X: %r, want %r" % (at, got, data)
# Everything else is still zero: the stretches that hold data are only those written.
at = 0
while at < size:
    try:
        start = os.lseek(fd, at, os.SEEK_DATA)
    except OSError:
        break
    end = os.lseek(fd, start, os.SEEK_HOLE)
    block = os.pread(fd, end - start, start)
    for position in range(start, end):
        if block[position - start] and not any(p <= position < p + len(d) for p, d in want.items()):
            sys.exit("a byte at %X changed" % position)
    at = end
PY
echo "ok: an IPS32 program patches a 5 GiB file above 4 GiB"
