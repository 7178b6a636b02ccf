#!/usr/bin/env bash
# Where the self-copy lives. Started from a folder the user cannot write, the program makes
# its self-copy in the user's temporary folder under a name of its own, patches from it and
# deletes it at close; the texts are the usual ones. Two copies of one program started from one
# folder each patch their own file correctly, whichever closes first, and the last one leaves
# no self-copy behind. Runs as an ordinary user (root writes into read-only folders).
source "$(dirname "$0")/e2e.bash"

use_ordinary_user
user=$run_user

start_x
new_prefix "$user"
temp="$WINEPREFIX/drive_c/users/${user:-$(id -un)}/Temp"

make_program "$work/readonly" ro
game="$work/game"
mkdir -p "$game"
# The file's folder takes the journal the patch writes beside it (without one nothing is written).
[ -n "$user" ] && chown "$user" "$game"

temp_copies() { find "$temp" -maxdepth 1 -name 'qlt*.tmp' 2>/dev/null | wc -l; }
message() {  # NAME
  field text "$(drive message "$1")"
}
choose() {  # NAME TARGET
  cp "$work/original.bin" "$2"
  [ -n "$user" ] && chown "$user" "$2"
  drive click "$1" "Выбрать файл"
  drive choose "$1" "$(winpath "$2")" >/dev/null || fail "$1: could not choose $2"
  expect "$1: status after the choice" "     Статус: файл выбран!" "$(wait_status "$1" "     Статус: файл выбран!")"
}
patch() {  # NAME TARGET
  drive click "$1" "Патчить!"
  expect "$1: done" "Операция завершена!" "$(message "$1")"
  cmp "$2" "$work/expected.bin" || fail "$1: the patched file differs from quillet apply's"
  echo "ok: $1 patched $(basename "$2") byte for byte"
}
close() {  # NAME EXIT-NAME
  drive fade-out "$1" >/dev/null
  expect "$1: exit code" "0" "$(exit_code "$2")"
}

# 1. A folder the user cannot write.
ro="$work/readonly"
chmod 555 "$ro"
chmod 444 "$ro/ro.exe"
start_program "$ro" "$(winpath "$ro/ro.exe")" ro
choose ro "$game/ro.bin"
[ -e "$ro/ro.exe_backup" ] && fail "a self-copy in the read-only folder"
expect "one self-copy in the temporary folder" "1" "$(temp_copies)"
cmp -s "$(find "$temp" -maxdepth 1 -name 'qlt*.tmp')" "$ro/ro.exe" || fail "the temporary self-copy is not the program"
patch ro "$game/ro.bin"
expect "temporary self-copy gone after the patch" "0" "$(temp_copies)"
choose ro "$game/ro2.bin"
expect "a new temporary self-copy" "1" "$(temp_copies)"
close ro ro
expect "temporary self-copy gone at close" "0" "$(temp_copies)"

# 2. Two copies from one folder, closed in both orders.
dl="$work/dl"
mkdir -p "$dl"
build_program "$work/test.ips" "$dl/two.exe"
[ -n "$user" ] && chown -R "$user" "$dl" "$game"
two_copies() {  # sets $first and $second to CAPTION@PID of the two windows
  start_program "$dl" "$(winpath "$dl/two.exe")" two-a nowait
  wait_window two
  first="two@$(field pid "$(drive pids two)")"
  start_program "$dl" "$(winpath "$dl/two.exe")" two-b nowait
  local pids=""
  for _ in $(seq 600); do
    pids=$(drive pids two | sed -n 's/^pid=//p' | grep -v "^${first#two@}\$")
    [ -n "$pids" ] && break
    sleep 0.2
  done
  [ -n "$pids" ] || fail "the second copy's window did not appear"
  second="two@$pids"
}

two_copies
choose "$first" "$game/a.bin"
choose "$second" "$game/b.bin"
expect "the second copy's self-copy is its own" "1" "$(temp_copies)"
patch "$first" "$game/a.bin"
close "$first" two-a
patch "$second" "$game/b.bin"
close "$second" two-b
[ -e "$dl/two.exe_backup" ] && fail "first closed first: a self-copy is left"
expect "first closed first: no temporary self-copy left" "0" "$(temp_copies)"

two_copies
choose "$first" "$game/a.bin"
choose "$second" "$game/b.bin"
patch "$second" "$game/b.bin"
close "$second" two-b
patch "$first" "$game/a.bin"
choose "$first" "$game/c.bin"
patch "$first" "$game/c.bin"
close "$first" two-a
[ -e "$dl/two.exe_backup" ] && fail "second closed first: a self-copy is left"
expect "second closed first: no temporary self-copy left" "0" "$(temp_copies)"
echo "self-copy: all checks passed"
