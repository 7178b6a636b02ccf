#!/usr/bin/env bash
# A chosen file whose full name is longer than the system's usual path limit (260 characters)
# is patched like any other, with its backup beside it: the program hands long names to the
# system in the \\?\ form.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

part=$(printf 'очень-длинная-папка-%.0s' 1 2 3 4)
make_patch_case "$work/dl" "$work/game/$part/$part/$part/$part"
target=$(winpath "$game/data.bin")
[ ${#target} -gt 300 ] || fail "the test path is only ${#target} characters"
echo "ok: a path of ${#target} characters"

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive drop mypatch "$target" || fail "could not drop the file"
expect "status after the drop" "     Статус: файл выбран!" "$(wait_status mypatch "     Статус: файл выбран!")"
drive click mypatch "Создать резервную копию файла"
drive click mypatch "Патчить!"
expect "backup message" "Создана резервная копия файла: data.bin_backup" "$(field text "$(drive message mypatch)")"
expect "done message" "Операция завершена!" "$(field text "$(drive message mypatch)")"
cmp -s "$game/data.bin" "$work/expected.bin" || fail "the long-named file was not patched"
cmp -s "$game/data.bin_backup" "$work/original.bin" || fail "the backup of the long-named file"
drive fade-out mypatch >/dev/null
expect "exit code" "0" "$(exit_code mypatch)"
echo "long path: all checks passed"
