#!/usr/bin/env bash
# A patch program ended half-way through its writes (as "End task", a kill or a lost power
# would) leaves the chosen file with its journal beside it: `quillet recover` puts the file back
# from it, and so does the next run given the file, which first says "Прерванный патч файла
# data.bin отменён: файл восстановлен." and then patches as for any chosen file. The patch is
# IPS, or IPS32 with QUILLET_TEST_FORMAT=ips32 (window_interrupted_ips32.sh).
source "$(dirname "$0")/e2e.bash"
format=${QUILLET_TEST_FORMAT:-ips}

start_x
new_prefix

dl="$work/dl"
game="$work/game"
mkdir -p "$dl" "$game"
# Many small records in rising order over 8 MB: the writes take a while, and go through the
# file from its start to its end.
records=500000
python3 - "$work/big.ips" "$records" "$format" <<'PY'
import struct, sys
count, wide = int(sys.argv[2]), sys.argv[3] == "ips32"
out = bytearray(b"IPS32" if wide else b"PATCH")
for i in range(count):
    offset = struct.pack(">I", i * 16)
    out += (offset if wide else offset[1:]) + struct.pack(">H", 4) + struct.pack("<I", i * 2654435761 % 2**32 | 1)
out += b"EEOF" if wide else b"EOF"
open(sys.argv[1], "wb").write(out)
PY
build_program "$work/big.ips" "$dl/mypatch.exe"
head -c $((records * 16)) /dev/zero >"$work/original.bin"
cp "$work/original.bin" "$game/data.bin"
cp "$work/original.bin" "$work/expected.bin"
apply_patch "$work/big.ips" "$work/expected.bin"
target=$(winpath "$game/data.bin")
journal="$game/data.bin.quillet-journal"

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive click mypatch "Выбрать файл"
drive choose mypatch "$target" >/dev/null || fail "could not choose the target"
wait_status mypatch "     Статус: файл выбран!" >/dev/null
# Ended the moment the writes reach an eighth of the file, well before their end.
drive kill-changed mypatch "$target" $((records / 8 * 16)) 120000 >"$work/kill.out" &
killer=$!
for _ in $(seq 600); do
  grep -q '^watching=1' "$work/kill.out" && break
  sleep 0.1
done
grep -q '^watching=1' "$work/kill.out" || fail "the helper does not watch the file"
drive click mypatch "Патчить!"
wait "$killer" || fail "the program was not ended during its writes"
expect "ended during the writes" "1" "$(field killed "$(cat "$work/kill.out")")"
exit_code mypatch >/dev/null
[ -f "$journal" ] || fail "no journal beside the half-written file"
cmp -s "$game/data.bin" "$work/original.bin" && fail "the kill came before the writes"
if cmp -s "$game/data.bin" "$work/expected.bin"; then
  echo "note: the writes were done before the kill landed"
else
  echo "ok: the file is half-written, its journal beside it"
fi

# The host tool reads the same journal.
mkdir -p "$work/side"
cp "$game/data.bin" "$journal" "$work/side/"
host_tool recover "$work/side/data.bin" >/dev/null || fail "quillet recover did not take the journal"
cmp -s "$work/side/data.bin" "$work/original.bin" || fail "quillet recover did not put the file back"
echo "ok: quillet recover puts it back"

# The next run puts it back first, then goes on.
start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive click mypatch "Выбрать файл"
drive choose mypatch "$target" >/dev/null || fail "could not choose the target again"
box=$(drive message mypatch) || fail "no message about the interrupted patch"
expect "interrupted patch message" "Прерванный патч файла data.bin отменён: файл восстановлен." "$(field text "$box")"
cmp -s "$game/data.bin" "$work/original.bin" || fail "the next run did not put the file back"
[ -e "$journal" ] && fail "the journal is still there after the file was put back"
expect "status after putting back" "     Статус: файл выбран!" "$(wait_status mypatch "     Статус: файл выбран!")"
drive click mypatch "Патчить!"
expect "done message" "Операция завершена!" "$(field text "$(drive message mypatch 120000)")"
cmp -s "$game/data.bin" "$work/expected.bin" || fail "the next run's patch differs from quillet apply's"
[ -e "$journal" ] && fail "the journal is still there after the patch"
drive fade-out mypatch >/dev/null
expect "exit code" "0" "$(exit_code mypatch)"
echo "interrupted patch ($format): all checks passed"
