#!/usr/bin/env bash
# A file handed to the window is chosen as if picked in the open-file dialog: dropped on the
# window (of several, the first), or named on the command line, relative to the start folder
# or in full ("Open with", a drop on the program's icon). The same table, status, messages and
# patch follow; a dropped folder or a name that is no file reads like a cancelled dialog.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

dl="$work/dl"
game="$work/game"
mkdir -p "$game/folder"
make_program "$dl" given

message() { field text "$(drive message given)"; }
fresh() {  # a new unpatched target at PATH
  cp "$work/original.bin" "$1"
}
patched() {  # PATH WHAT: patch and check the bytes
  drive click given "Патчить!"
  expect "$2: done" "Операция завершена!" "$(message)"
  cmp "$1" "$work/expected.bin" || fail "$2: the patched file differs from quillet apply's"
  echo "ok: $2: patched byte for byte"
}
chosen="     Статус: файл выбран!"

# 1. Dropped: two files at once, the first is taken; the second stays as it was.
start_program "$dl" "$(winpath "$dl/given.exe")" given
fresh "$game/first.bin"
fresh "$game/second.bin"
drive drop given "$(winpath "$game/first.bin")" "$(winpath "$game/second.bin")" || fail "could not drop"
expect "status after a drop" "$chosen" "$(wait_status given "$chosen")"
cmp -s "$dl/given.exe_backup" "$dl/given.exe" || fail "no self-copy after the drop"
patched "$game/first.bin" "dropped"
cmp -s "$game/second.bin" "$work/original.bin" || fail "the second dropped file changed"
echo "ok: the second dropped file is untouched"

# 2. A dropped folder: as a cancelled dialog.
drive drop given "$(winpath "$game/folder")" || fail "could not drop"
expect "a dropped folder" "Выберите оригинальный файл!" "$(message)"
drive fade-out given >/dev/null
expect "exit code" "0" "$(exit_code given)"
[ -e "$dl/given.exe_backup" ] && fail "a self-copy is left"

# 3. Named on the command line, by a full path and by one relative to the start folder.
run_given() {  # NAME-ARGUMENT
  rm -f "$work/exit-given"
  (cd "$dl" && timeout "$program_timeout" wine "$(winpath "$dl/given.exe")" "$1" >/dev/null 2>&1
   echo $? >"$work/exit-given") &
  programs+=($!)
  wait_window given
  expect "status with $1 on the command line" "$chosen" "$(wait_status given "$chosen")"
}
fresh "$game/full.bin"
run_given "$(winpath "$game/full.bin")"
patched "$game/full.bin" "named in full"
drive fade-out given >/dev/null
expect "exit code" "0" "$(exit_code given)"

fresh "$dl/near.bin"
run_given near.bin
patched "$dl/near.bin" "named relative to the start folder"
drive fade-out given >/dev/null
expect "exit code" "0" "$(exit_code given)"
[ -e "$dl/given.exe_backup" ] && fail "a self-copy is left"
echo "files handed to the window: all checks passed"
