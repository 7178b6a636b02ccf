#!/usr/bin/env bash
# A close asked while a flow runs (its open-file dialog or one of its message boxes is up)
# waits for the flow's end: the window neither fades nor closes under it, the flow goes on to
# its end and patches the chosen file whole, and then the program closes by itself and leaves
# no self-copy behind.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

make_patch_case
self_copy="$dl/mypatch.exe_backup"
target=$(winpath "$game/data.bin")

# Asks the window to close while the flow's dialog or box is up, and waits longer than a whole
# fade takes: the window stays, opaque.
close_under() {  # WHAT
  drive close mypatch || fail "$1: could not ask to close"
  sleep 3
  expect "$1: still opaque" "255" "$(field opacity "$(drive state mypatch)")"
}

# The choose-file flow, closed under its dialog: the choice is made, then the program closes.
start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive click mypatch "Выбрать файл"
close_under "close under the dialog"
drive choose mypatch "$target" >/dev/null || fail "the dialog went with the close"
expect "exit code after the choice" "0" "$(exit_code mypatch)"
[ -e "$self_copy" ] && fail "the choice's self-copy is left after the close"
cmp -s "$game/data.bin" "$work/original.bin" || fail "the choice changed the target"
echo "ok: a close under the dialog waited for the choice"

# The patch flow, closed under its backup message and again under its done message.
start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive click mypatch "Выбрать файл"
drive choose mypatch "$target" >/dev/null || fail "could not choose the target"
expect "status after the choice" "     Статус: файл выбран!" "$(wait_status mypatch "     Статус: файл выбран!")"
drive click mypatch "Создать резервную копию файла"
drive click mypatch "Патчить!"
close_under "close under the backup message"
expect "backup message" "Создана резервная копия файла: data.bin_backup" "$(field text "$(drive message mypatch)")"
close_under "close under the done message"
expect "done message" "Операция завершена!" "$(field text "$(drive message mypatch)")"
expect "exit code after the patch" "0" "$(exit_code mypatch)"
cmp "$game/data.bin" "$work/expected.bin" || fail "the patched target differs from quillet apply's"
cmp -s "$game/data.bin_backup" "$work/original.bin" || fail "the backup is not the original"
[ -e "$self_copy" ] && fail "a self-copy is left after the close"
echo "ok: a close under the patch flow's messages waited for the patch"
echo "close during a flow: all checks passed"
