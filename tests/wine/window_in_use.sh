#!/usr/bin/env bash
# The chosen file held open by another program with no sharing (a game still running): the
# choice says "Файл data.bin занят другой программой. Закройте её и попробуйте снова.", the
# file is as it was, the status goes back to waiting and the window stays; once the other
# program lets go, the same file is chosen and patched, and the focus then rests on the first
# enabled button, not on the disabled "Патчить!".
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

make_patch_case
target=$(winpath "$game/data.bin")
waiting="     Статус: ожидание...|000000"
chosen="     Статус: файл выбран!|0000FF"

status() {  # the status text and its colour
  local state
  state=$(drive state mypatch)
  printf '%s|%s' "$(field label "$state")" "$(field label_ink "$state")"
}

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch

# Another program holds the file, sharing nothing.
drive hold "$target" "$(winpath "$work/release")" >"$work/hold.out" &
holder=$!
programs+=($holder)
for _ in $(seq 600); do
  grep -q '^held=1' "$work/hold.out" && break
  sleep 0.1
done
grep -q '^held=1' "$work/hold.out" || fail "the helper could not hold the file"

drive click mypatch "Выбрать файл"
drive choose mypatch "$target" >/dev/null || fail "could not choose the target"
box=$(drive message mypatch) || fail "no message about the file in use (the program may have ended: $(cat "$work/exit-mypatch" 2>/dev/null))"
expect "in-use message" "Файл data.bin занят другой программой. Закройте её и попробуйте снова." "$(field text "$box")"
expect "in-use message owner" "main" "$(field owner "$box")"
expect "status after the file in use" "$waiting" "$(wait_status mypatch "     Статус: ожидание..." >/dev/null; status)"
[ -s "$work/exit-mypatch" ] && fail "the program ended after the file in use"
echo "ok: the window stays open"
drive click mypatch "Патчить!"
expect "the choice is cleared" "Выберите оригинальный файл!" "$(field text "$(drive message mypatch)")"

# The other program ends: the same file is chosen and patched.
touch "$work/release"
wait "$holder"
drive click mypatch "Выбрать файл"
drive choose mypatch "$target" >/dev/null || fail "could not choose the target again"
expect "status after the second choice" "$chosen" "$(wait_status mypatch "     Статус: файл выбран!" >/dev/null; status)"
# With a backup, so that a message box comes between the press and the disabled button.
drive click mypatch "Создать резервную копию файла"
# Pressed from the keyboard, the patch button has the focus, as after a click with the mouse.
drive key mypatch tab shift >/dev/null
drive key mypatch tab shift >/dev/null
expect "focus before the patch" "Патчить!" "$(field focus "$(drive focus mypatch)")"
drive key mypatch space >/dev/null
expect "backup message" "Создана резервная копия файла: data.bin_backup" "$(field text "$(drive message mypatch)")"
expect "done message" "Операция завершена!" "$(field text "$(drive message mypatch)")"
cmp -s "$game/data.bin" "$work/expected.bin" || fail "the target was not patched after the other program ended"
echo "ok: patched once the other program let go"
expect "focus after a successful patch" "Выбрать файл" "$(field focus "$(drive focus mypatch)")"
drive fade-out mypatch >/dev/null
expect "exit code" "0" "$(exit_code mypatch)"
echo "file in use: all checks passed"
