#!/usr/bin/env bash
# Choosing and patching through the window: patch before any choice, a cancelled dialog, a
# choice, a cancelled second dialog, then choose and patch with a backup. The target ends up
# byte for byte as `quillet apply` makes it, the backup holds the original, every message and
# status text and colour is checked, and the self-copy is gone. A program without a patch says
# "Неправильный IPS файл!", and the self-copy it leaves is deleted on close although the
# dialog has been in another folder.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

make_patch_case "$work/загрузки" "$work/игра ü"
target=$(winpath "$game/data.bin")

status() {  # the status text and its colour
  local state
  state=$(drive state mypatch)
  printf '%s|%s|%s' "$(field label "$state")" "$(field label_ink "$state")" "$(field 'button\[Патчить!\]' "$state")"
}

message() {  # the text of the next message box, after checking its owner and caption
  local box
  box=$(drive message mypatch) || fail "no message box"
  [ "$(field owner "$box")" == main ] || fail "message box not owned by the main window: $box"
  [ "$(field caption "$box")" == mypatch ] || fail "message box caption: $box"
  [ "$(field buttons "$box")" == 1 ] || fail "message box buttons: $box"
  field text "$box"
}

waiting="     Статус: ожидание...|000000|enabled"
chosen="     Статус: файл выбран!|0000FF|enabled"
done_status="     Статус: выполнено!|008000|disabled"

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch

# Patch before any choice.
drive click mypatch "Патчить!"
expect "patch before a choice" "Выберите оригинальный файл!" "$(message)"
expect "status after patch before a choice" "$waiting" "$(status)"

# A cancelled dialog.
drive click mypatch "Выбрать файл"
dialog=$(drive cancel mypatch) || fail "no open-file dialog"
expect "dialog title" " Пожалуйста, откройте оригинальный файл..." "$(field title "$dialog")"
expect "cancelled dialog" "Выберите оригинальный файл!" "$(message)"
expect "status after a cancelled dialog" "$waiting" "$(status)"
[ -e "$dl/mypatch.exe_backup" ] && fail "a cancelled dialog made a self-copy"

# A choice: the records are listed, the target is not changed, the self-copy is made.
drive click mypatch "Выбрать файл"
drive choose mypatch "$target" >/dev/null || fail "could not choose the target"
expect "status after a choice" "$chosen" "$(status)"
cmp -s "$game/data.bin" "$work/original.bin" || fail "the choice changed the target"
cmp -s "$dl/mypatch.exe_backup" "$dl/mypatch.exe" || fail "no self-copy after the choice"
echo "ok: self-copy made, target unchanged"

# A second dialog cancelled: the flag is clear although the button stays enabled.
drive click mypatch "Выбрать файл"
drive cancel mypatch >/dev/null || fail "no open-file dialog"
expect "second dialog cancelled" "Выберите оригинальный файл!" "$(message)"
expect "status after the second cancel" "$chosen" "$(status)"
drive click mypatch "Патчить!"
expect "patch after a cancelled dialog" "Выберите оригинальный файл!" "$(message)"
cmp -s "$game/data.bin" "$work/original.bin" || fail "the target changed without a choice"

# Choose again and patch with a backup.
drive click mypatch "Выбрать файл"
drive choose mypatch "$target" >/dev/null || fail "could not choose the target"
drive click mypatch "Создать резервную копию файла"
expect "backup box ticked" "1" "$(field checked "$(drive state mypatch)")"
drive click mypatch "Патчить!"
expect "backup message" "Создана резервная копия файла: data.bin_backup" "$(message)"
expect "done message" "Операция завершена!" "$(message)"
expect "status after patching" "$done_status" "$(status)"
cmp "$game/data.bin" "$work/expected.bin" || fail "the patched target differs from quillet apply's"
echo "ok: target equals quillet apply's result ($(stat -c %s "$game/data.bin") bytes)"
cmp -s "$game/data.bin_backup" "$work/original.bin" || fail "the backup is not the original"
echo "ok: backup holds the original"
[ -e "$dl/mypatch.exe_backup" ] && fail "the self-copy is still there after patching"
echo "ok: self-copy gone after patching"
fade=$(drive fade-out mypatch)
expect "close refused first" "1" "$(field refused "$fade")"
expect "exit code after patching" "0" "$(exit_code mypatch)"

# A program without a patch: the bare stub under a name of its own.
cp "$stub" "$dl/nomarker.exe"
start_program "$dl" "$(winpath "$dl/nomarker.exe")" nomarker
cp "$work/original.bin" "$game/data.bin"
drive click nomarker "Выбрать файл"
drive choose nomarker "$target" >/dev/null || fail "could not choose the target"
box=$(drive message nomarker)
expect "no marker" "Неправильный IPS файл!" "$(field text "$box")"
state=$(drive state nomarker)
expect "status after no marker" "     Статус: ожидание..." "$(field label "$state")"
[ -e "$dl/nomarker.exe_backup" ] || fail "the choice left no self-copy"
drive fade-out nomarker >/dev/null
expect "exit code without a patch" "0" "$(exit_code nomarker)"
[ -e "$dl/nomarker.exe_backup" ] && fail "the close did not delete the self-copy"
echo "ok: the close deleted the self-copy in the start directory"
cmp -s "$game/data.bin" "$work/original.bin" || fail "a program without a patch changed the target"
echo "choosing and patching: all checks passed"
