#!/usr/bin/env bash
# A read-only target is an ordinary mishap, not a crash: the choice says "Файл locked.bin
# нельзя изменить: нет доступа на запись.", the file is as it was, the status goes back to
# waiting and the window stays; once the file may be written, it is chosen and patched. (Other
# failures keep the unhandled-error report: window_report.sh.) Wine run as root opens
# read-only files for writing, so the program runs as an ordinary user with a prefix of its own.
source "$(dirname "$0")/e2e.bash"

export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
use_ordinary_user
user=$run_user

start_x
new_prefix "$user"

make_program "$work/dl" ro
dl="$work/dl"
cp "$work/original.bin" "$dl/locked.bin"
[ -n "$user" ] && chown -R "$user" "$dl"
chmod 444 "$dl/locked.bin"

start_program "$dl" "$(winpath "$dl/ro.exe")" ro
drive click ro "Выбрать файл"
drive choose ro "$(winpath "$dl/locked.bin")" >/dev/null || fail "could not choose the target"
box=$(drive message ro) || fail "no message box"
expect "read-only message" "Файл locked.bin нельзя изменить: нет доступа на запись." "$(field text "$box")"
expect "message owner" "main" "$(field owner "$box")"
expect "status after the read-only file" "     Статус: ожидание..." "$(wait_status ro "     Статус: ожидание...")"
cmp -s "$dl/locked.bin" "$work/original.bin" || fail "the read-only target changed"
[ -s "$work/exit-ro" ] && fail "the program ended after the read-only file"
echo "ok: the window stays open, the file is as it was"

# Made writable, the same file is chosen and patched.
chmod 644 "$dl/locked.bin"
drive click ro "Выбрать файл"
drive choose ro "$(winpath "$dl/locked.bin")" >/dev/null || fail "could not choose the target again"
wait_status ro "     Статус: файл выбран!" >/dev/null
drive click ro "Патчить!"
expect "done message" "Операция завершена!" "$(field text "$(drive message ro)")"
cmp -s "$dl/locked.bin" "$work/expected.bin" || fail "the target was not patched once writable"
drive fade-out ro >/dev/null
expect "exit code" "0" "$(exit_code ro)"
[ -e "$dl/ro.exe_backup" ] && fail "the self-copy is still there"
echo "read-only target: all checks passed"
