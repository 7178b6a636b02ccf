#!/usr/bin/env bash
# A patch program made by `quillet make` checks the chosen file before anything is written:
# the file already patched and a file of another size or CRC-32 get their message, keep their
# bytes, get no backup, and the choice is cleared; the original is patched into the modified
# file byte for byte, with its backup. The patch is `quillet diff`'s, walked by the program.
# The program cut short says it is damaged as soon as a file is chosen, and writes nothing.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

dl="$work/загрузки"
game="$work/игра"
mkdir -p "$dl" "$game" "$work/tool"
chmod 1777 "$work/tool"
head -c 200000 /dev/urandom >"$work/tool/original.bin"
cp "$work/tool/original.bin" "$work/tool/modified.bin"
for at in 0 99 4096 4100 150000 199990; do
  printf 'changed' | dd of="$work/tool/modified.bin" bs=1 seek=$at conv=notrunc 2>/dev/null
done
head -c 3000 /dev/zero >>"$work/tool/modified.bin"
printf 'grown' >>"$work/tool/modified.bin"
cp "$stub" "$work/tool/stub.exe"
host_tool make "$work/tool/original.bin" "$work/tool/modified.bin" -o "$work/tool/mypatch.exe" \
  --stub "$work/tool/stub.exe" || fail "quillet make"
mv "$work/tool/mypatch.exe" "$dl/mypatch.exe"
head -c 200000 /dev/urandom >"$game/other.bin"
cp "$game/other.bin" "$work/other.bin"
cp "$work/tool/modified.bin" "$game/done.bin"
cp "$work/tool/original.bin" "$game/data.bin"

status() {  # the status text, its colour and the patch button
  local state
  state=$(drive state mypatch)
  printf '%s|%s|%s' "$(field label "$state")" "$(field label_ink "$state")" "$(field 'button\[Патчить!\]' "$state")"
}

message() {
  local box
  box=$(drive message mypatch) || fail "no message box"
  [ "$(field caption "$box")" == mypatch ] || fail "message box caption: $box"
  field text "$box"
}

chosen="     Статус: файл выбран!|0000FF|enabled"
done_status="     Статус: выполнено!|008000|disabled"

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive click mypatch "Создать резервную копию файла"
expect "backup box ticked" "1" "$(field checked "$(drive state mypatch)")"

# refused NAME MESSAGE KEPT-BYTES: chosen, patched, refused and left alone.
refused() {
  drive click mypatch "Выбрать файл"
  drive choose mypatch "$(winpath "$game/$1")" >/dev/null || fail "could not choose $1"
  expect "$1 chosen" "$chosen" "$(status)"
  drive click mypatch "Патчить!"
  expect "$1 refused" "$2" "$(message)"
  expect "status after $1 was refused" "$chosen" "$(status)"
  cmp -s "$game/$1" "$3" || fail "$1 was changed"
  [ -e "$game/$1_backup" ] && fail "$1 got a backup"
  echo "ok: $1 left alone, no backup"
  drive click mypatch "Патчить!"
  expect "the choice of $1 is cleared" "Выберите оригинальный файл!" "$(message)"
}
refused done.bin "Файл done.bin уже пропатчен." "$work/tool/modified.bin"
refused other.bin "Файл other.bin не подходит для этого патча." "$work/other.bin"

drive click mypatch "Выбрать файл"
drive choose mypatch "$(winpath "$game/data.bin")" >/dev/null || fail "could not choose the original"
expect "original chosen" "$chosen" "$(status)"
drive click mypatch "Патчить!"
expect "backup message" "Создана резервная копия файла: data.bin_backup" "$(message)"
expect "done message" "Операция завершена!" "$(message)"
expect "status after patching" "$done_status" "$(status)"
cmp "$game/data.bin" "$work/tool/modified.bin" || fail "the patched original is not the modified file"
cmp -s "$game/data.bin_backup" "$work/tool/original.bin" || fail "the backup is not the original"
echo "ok: the original became the modified file, its backup beside it"
drive fade-out mypatch >/dev/null
expect "exit code" "0" "$(exit_code mypatch)"
[ -e "$dl/mypatch.exe_backup" ] && fail "the self-copy is still there"

# The same program cut by one byte (an interrupted download) is damaged: said when the file is
# chosen, the file untouched, no backup, the choice cleared, whatever the patch button does.
cut="$work/обрезанная"
mkdir -p "$cut"
head -c -1 "$dl/mypatch.exe" >"$cut/cutpatch.exe"
cp "$work/tool/original.bin" "$game/data.bin"
rm -f "$game/data.bin_backup"
start_program "$cut" "$(winpath "$cut/cutpatch.exe")" cutpatch
drive click cutpatch "Создать резервную копию файла"
drive click cutpatch "Выбрать файл"
drive choose cutpatch "$(winpath "$game/data.bin")" >/dev/null || fail "could not choose the original for the cut program"
box=$(drive message cutpatch) || fail "no message box from the cut program"
expect "the cut program's message" "Программа патча повреждена. Скачайте её заново." "$(field text "$box")"
state=$(drive state cutpatch)
expect "the cut program's status" "     Статус: ожидание..." "$(field label "$state")"
drive click cutpatch "Патчить!"
box=$(drive message cutpatch) || fail "no message box at the cut program's patch button"
expect "the cut program's choice is cleared" "Выберите оригинальный файл!" "$(field text "$box")"
cmp -s "$game/data.bin" "$work/tool/original.bin" || fail "the cut program changed the file"
[ -e "$game/data.bin_backup" ] && fail "the cut program made a backup"
echo "ok: a cut program says it is damaged and leaves the file alone"
drive fade-out cutpatch >/dev/null
expect "the cut program's exit code" "0" "$(exit_code cutpatch)"
echo "the patch program's check: all checks passed"
