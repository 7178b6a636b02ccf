#!/usr/bin/env bash
# The chosen file on a small disk of its own (a tmpfs).
# - Room for the patch but not for the backup: "Резервная копия файла data.bin_backup не
#   создана! Продолжить без неё?" with Yes and No. No leaves the file as it was, with no
#   fragment of the copy, and keeps the choice; pressed again, Yes patches without a backup.
# - No room for the file to grow: "На диске не хватает места для файла data.bin.", the file
#   back as it was (bytes and length), no journal left, the choice cleared, the window open.
source "$(dirname "$0")/e2e.bash"

disk="$work/disk"
if ! small_disk "$disk" 256k; then
  echo "window_small_disk: skipped (no file system can be mounted here)"
  exit 0
fi

start_x
new_prefix

dl="$work/dl"
mkdir -p "$dl"
write_test_patch "$work/test.ips"
build_program "$work/test.ips" "$dl/mypatch.exe"
head -c 100000 /dev/urandom >"$work/original.bin"
cp "$work/original.bin" "$work/expected.bin"
apply_patch "$work/test.ips" "$work/expected.bin"
cp "$work/original.bin" "$disk/data.bin"
# What is left is room for the journal, not for a copy of the file.
head -c 90000 /dev/zero >"$disk/filler"
target=$(winpath "$disk/data.bin")
listing() { (cd "$disk" && ls -A | tr '\n' ' '); }

question() {  # ANSWER: the question box's text and buttons, answered
  local box
  box=$(drive message mypatch 60000 "$1") || fail "no question box"
  [ "$(field owner "$box")" == main ] || fail "question not owned by the main window: $box"
  printf '%s|%s' "$(field text "$box")" "$(field buttons "$box")"
}
asked="Резервная копия файла data.bin_backup не создана! Продолжить без неё?|2"

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive click mypatch "Выбрать файл"
drive choose mypatch "$target" >/dev/null || fail "could not choose the target"
wait_status mypatch "     Статус: файл выбран!" >/dev/null
drive click mypatch "Создать резервную копию файла"
drive click mypatch "Патчить!"
expect "question without the backup, No" "$asked" "$(question no)"
expect "status after No" "     Статус: файл выбран!" "$(wait_status mypatch "     Статус: файл выбран!")"
cmp -s "$disk/data.bin" "$work/original.bin" || fail "No changed the file"
expect "no fragment after No" "data.bin filler " "$(listing)"

drive click mypatch "Патчить!"
expect "question without the backup, Yes" "$asked" "$(question yes)"
expect "done message" "Операция завершена!" "$(field text "$(drive message mypatch)")"
cmp -s "$disk/data.bin" "$work/expected.bin" || fail "Yes did not patch the file"
expect "no backup, no journal after Yes" "data.bin filler " "$(listing)"
drive fade-out mypatch >/dev/null
expect "exit code" "0" "$(exit_code mypatch)"

# A patch that grows the file past the room left.
python3 - "$work/grow.ips" <<'PY'
import struct, sys
out = bytearray(b"PATCH")
out += struct.pack(">I", 5)[1:] + struct.pack(">H", 3) + b"abc"
for i in range(4):
    out += struct.pack(">I", 0x10000 * (i + 1))[1:] + struct.pack(">HHB", 0, 0xFFFF, 0x41 + i)
out += b"EOF"
open(sys.argv[1], "wb").write(out)
PY
build_program "$work/grow.ips" "$dl/grow.exe"
rm -f "$disk/filler"
head -c 64 /dev/urandom >"$disk/data.bin"
cp "$disk/data.bin" "$work/small.bin"
head -c 150000 /dev/zero >"$disk/filler"
start_program "$dl" "$(winpath "$dl/grow.exe")" grow
drive click grow "Выбрать файл"
drive choose grow "$target" >/dev/null || fail "could not choose the target"
wait_status grow "     Статус: файл выбран!" >/dev/null
drive click grow "Патчить!"
box=$(drive message grow) || fail "no message about the full disk (the program may have ended: $(cat "$work/exit-grow" 2>/dev/null))"
expect "full disk message" "На диске не хватает места для файла data.bin." "$(field text "$box")"
cmp -s "$disk/data.bin" "$work/small.bin" || fail "the file is not as it was after the full disk"
echo "ok: the file is back as it was, $(stat -c %s "$disk/data.bin") bytes"
expect "no journal after the full disk" "data.bin filler " "$(listing)"
expect "status after the full disk" "     Статус: ожидание..." "$(wait_status grow "     Статус: ожидание...")"
[ -s "$work/exit-grow" ] && fail "the program ended after the full disk"
drive fade-out grow >/dev/null
expect "exit code after the full disk" "0" "$(exit_code grow)"
echo "small disk: all checks passed"
