#!/usr/bin/env bash
# Ending the session while the patch program patches: asked while the flow shows its backup
# message (the write comes next), the program refuses to let the session end, stays, and
# then writes the chosen file whole, as `quillet apply` does.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

make_patch_case

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
drive click mypatch "Выбрать файл"
drive choose mypatch "$(winpath "$game/data.bin")" >/dev/null || fail "could not choose the target"
drive click mypatch "Создать резервную копию файла"
drive click mypatch "Патчить!"
# The backup message is up: the flow waits in it, the patch not yet written.
as_user "$run_user" env WINEPREFIX="$WINEPREFIX" timeout "$step_timeout" wineboot --end-session >/dev/null 2>&1
[ -s "$work/exit-mypatch" ] && fail "the session ended the program in the middle of the patch flow"
echo "ok: the session's end was refused during the patch flow"
box=$(drive message mypatch) || fail "no message box after the end of the session was asked"
expect "backup message" "Создана резервная копия файла: data.bin_backup" "$(field text "$box")"
box=$(drive message mypatch) || fail "no done message"
expect "done message" "Операция завершена!" "$(field text "$box")"
cmp "$game/data.bin" "$work/expected.bin" || fail "the patched target differs from quillet apply's"
echo "ok: the patch was written whole"
drive fade-out mypatch >/dev/null
expect "exit code" "0" "$(exit_code mypatch)"
echo "end of session during a patch: all checks passed"
