#!/usr/bin/env bash
# A click posted to the disabled "Патчить!" (UI automation, accessibility tools send the
# button's notification whatever its state) does nothing: after a patch no second run of the
# patch flow, no message box, the status and the patched target stay. Before the patch, with
# the button enabled, the same posted click runs the flow as a real one does.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix
make_patch_case

status() {
  local state
  state=$(drive state mypatch)
  printf '%s|%s' "$(field label "$state")" "$(field 'button\[Патчить!\]' "$state")"
}

start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch

# Enabled: the posted click is a click.
drive post-click mypatch "Патчить!" || fail "could not post the click"
expect "posted click before a choice" "Выберите оригинальный файл!" "$(field text "$(drive message mypatch)")"

drive click mypatch "Выбрать файл"
drive choose mypatch "$(winpath "$game/data.bin")" >/dev/null || fail "could not choose the target"
drive click mypatch "Патчить!"
expect "done message" "Операция завершена!" "$(field text "$(drive message mypatch)")"
done_status="     Статус: выполнено!|disabled"
expect "status after patching" "$done_status" "$(status)"

# Disabled: the posted click is ignored.
drive post-click mypatch "Патчить!" || fail "could not post the click"
box=$(drive message mypatch 5000) && fail "a click on the disabled button ran the patch flow: $box"
expect "status after the posted click" "$done_status" "$(status)"
cmp -s "$game/data.bin" "$work/expected.bin" || fail "the posted click changed the patched target"
drive fade-out mypatch >/dev/null
expect "exit code" "0" "$(exit_code mypatch)"
echo "a click on a disabled button: all checks passed"
