#!/usr/bin/env bash
# The patch program's copies where a link already has the name: the self-copy's name linked
# to another file and the backup's name linked to the chosen file. Each copy takes its name
# over; nothing is written through a link, so the other file and the chosen file keep their
# bytes until the patch writes the chosen file as `quillet apply` does. (Wine refuses to
# replace a link to the running program's own file, which Windows would replace as a name.)
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

make_patch_case
head -c 3000 /dev/urandom >"$work/other.bin"
cp "$work/other.bin" "$work/other_original.bin"
ln -s "$work/other.bin" "$dl/mypatch.exe_backup"
ln -s "$game/data.bin" "$game/data.bin_backup"

message() {
  local box
  box=$(drive message mypatch) || fail "no message box"
  field text "$box"
}

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive click mypatch "Выбрать файл"
drive choose mypatch "$(winpath "$game/data.bin")" >/dev/null || fail "could not choose the target"
expect "status after the choice" "     Статус: файл выбран!" "$(field label "$(drive state mypatch)")"
cmp -s "$work/other.bin" "$work/other_original.bin" || fail "the self-copy was written through the link"
[ -L "$dl/mypatch.exe_backup" ] && fail "the link at the self-copy's name is still there"
cmp -s "$dl/mypatch.exe_backup" "$dl/mypatch.exe" || fail "the self-copy is not the program"
echo "ok: the self-copy took the link's name, the linked file is unchanged"

drive click mypatch "Создать резервную копию файла"
drive click mypatch "Патчить!"
expect "backup message" "Создана резервная копия файла: data.bin_backup" "$(message)"
expect "done message" "Операция завершена!" "$(message)"
cmp "$game/data.bin" "$work/expected.bin" || fail "the patched target differs from quillet apply's"
[ -L "$game/data.bin_backup" ] && fail "the link at the backup's name is still there"
cmp -s "$game/data.bin_backup" "$work/original.bin" || fail "the backup is not the original"
echo "ok: the backup took the link's name and holds the original"
drive fade-out mypatch >/dev/null
expect "exit code" "0" "$(exit_code mypatch)"
ls "$game" "$dl" | grep -q '\.tmp' && fail "a temporary copy was left: $(ls "$game" "$dl")"
echo "copies over links: all checks passed"
