#!/usr/bin/env bash
# The patch window with the keyboard alone: the first button has the focus when the window
# appears; Tab and Shift+Tab walk every control that takes the focus in window order (the
# memo included, and out of it again), skipping a disabled button; Space toggles the check
# box; Enter and Space press the focused button; after the dialog and a message box the focus
# is back where it was. A patch done this way gives the same bytes as `quillet apply`.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

dl="$work/dl"
make_program "$dl" keys
cp "$work/original.bin" "$dl/data.bin"

focus() { field focus "$(drive focus keys)"; }
press() {  # KEY [shift]
  drive key keys "$@" || fail "could not type $*"
}

choose="Выбрать файл"
patch="Патчить!"
about="О программе..."
backup="Создать резервную копию файла"
memo="Edit"

start_program "$dl" "$(winpath "$dl/keys.exe")" keys
expect "focus at start" "$choose" "$(focus)"

# Forward round the window and once more past the start, then back.
for expected in "$patch" "$about" "$backup" "$memo" "$choose" "$patch"; do
  press tab
  expect "Tab to $expected" "$expected" "$(focus)"
done
for expected in "$choose" "$memo" "$backup" "$about" "$patch"; do
  press tab shift
  expect "Shift+Tab to $expected" "$expected" "$(focus)"
done

# Space on the check box ticks it and clears it again.
press tab
press tab
expect "on the check box" "$backup" "$(focus)"
press space
expect "Space ticks the box" "1" "$(field checked "$(drive state keys)")"
press space
expect "Space clears the box" "0" "$(field checked "$(drive state keys)")"

# Enter on "Выбрать файл" opens the dialog; the choice comes back with the focus on the button.
press tab
press tab
expect "back on the first button" "$choose" "$(focus)"
press return
drive choose keys "$(winpath "$dl/data.bin")" >/dev/null || fail "Enter opened no dialog"
expect "status after the keyboard's choice" "     Статус: файл выбран!" "$(wait_status keys "     Статус: файл выбран!")"
expect "focus after the dialog" "$choose" "$(focus)"

# Tab to "Патчить!" and Space: the patch, its message, and the bytes.
press tab
expect "on the patch button" "$patch" "$(focus)"
press space
expect "done message" "Операция завершена!" "$(field text "$(drive message keys)")"
cmp "$dl/data.bin" "$work/expected.bin" || fail "the keyboard's patch differs from quillet apply's"
echo "ok: patched with the keyboard alone"

# "Патчить!" is disabled now: the walk passes it by.
expect "focus after the message box" "$choose" "$(focus)"
press tab
expect "a disabled button takes no focus" "$about" "$(focus)"
drive fade-out keys >/dev/null
expect "exit code" "0" "$(exit_code keys)"
echo "keyboard: all checks passed"
