#!/usr/bin/env bash
# The patch window from start to close: caption, status line, the memo with the generated text
# and with information files (UTF-8 with its mark, the system code page, a zero byte), the
# About box, the fade-in, and the close that is refused once, fades out and ends with 0.
# Under a Russian and an English locale the window reads the same.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

# A program whose name has two dots, in a folder whose name is outside every ANSI code page.
folder="$work/патч ü ★"
mkdir -p "$folder" "$work/start"
write_test_patch "$work/test.ips"
build_program "$work/test.ips" "$folder/patch.beta.exe"
size=$(stat -c %s "$folder/patch.beta.exe")
generated=" Патч создан программой Morvane Quillet!\r\n\r\n Параметры:\r\n Дата создания патча: 5/10/2015 14:45:38   \r\n Размер патча: $size байт\r\n Имя патча: patch.beta.exe"
about="Патч создан программой\r\nMorvane Quillet версия 1.0.2\r\n\r\nНаш сайт: http://www.example.org/\r\nФорум: http://forum.example.org/\r\n\r\nКартинка и музыка: участники проекта Quillet."

check_window() {  # LOCALE EXPECTED-MEMO
  local state
  state=$(drive state patch.beta)
  expect "$1 caption" "patch.beta" "$(field caption "$state")"
  expect "$1 status" "     Статус: ожидание..." "$(field label "$state")"
  expect "$1 status colour" "000000" "$(field label_ink "$state")"
  expect "$1 memo" "$2" "$(field memo "$state")"
  expect "$1 memo read-only" "1" "$(field memo_readonly "$state")"
  expect "$1 client area" "337x393" "$(field client_width "$state")x$(field client_height "$state")"
  expect "$1 frame corner is a plain border, no sizing one" "border" "$(field corner "$state")"
  expect "$1 choose button" "enabled" "$(field 'button\[Выбрать файл\]' "$state")"
  expect "$1 patch button" "enabled" "$(field 'button\[Патчить!\]' "$state")"
  expect "$1 about button" "enabled" "$(field 'button\[О программе...\]' "$state")"
  expect "$1 backup box" "0" "$(field checked "$state")"
  expect "$1 record grid hidden" "0" "$(field grid_visible "$state")"
}

close_window() {  # LOCALE
  close_window_seen "$1" "$(drive fade-out patch.beta)"
}

close_window_seen() {  # LOCALE DRIVER-OUTPUT
  local fade=$2
  expect "$1 first close refused" "1" "$(field refused "$fade")"
  expect "$1 fade-out never rises" "0" "$(field rose "$fade")"
  expect "$1 last opacity" "10" "$(field last "$fade")"
  expect "$1 exit code" "0" "$(exit_code patch.beta)"
}

# 1. No information file, started from the program's folder: the generated text.
start_program "$folder" "$(winpath "$folder/patch.beta.exe")" patch.beta
drive opacity patch.beta 255 60000 >/dev/null || fail "the window did not fade in to 255"
echo "ok: faded in to 255"
check_window ru "$generated"
drive click patch.beta "О программе..." || fail "no About button"
box=$(drive message patch.beta)
expect "About owner" "main" "$(field owner "$box")"
expect "About caption" "patch.beta" "$(field caption "$box")"
expect "About text" "$about" "$(field text "$box")"
expect "About buttons" "1" "$(field buttons "$box")"
close_window ru

# 2. Started from another folder that holds a UTF-8 information file with a zero byte in it:
#    the side file is looked up there, read up to the zero byte, and reads the same under an
#    English locale.
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
printf '\xef\xbb\xbfПривет, мир!\r\nВторая строка\x00hidden' >"$work/start/patch.beta.txt"
start_program "$work/start" "$(winpath "$folder/patch.beta.exe")" patch.beta
check_window en "Привет, мир!\r\nВторая строка"
close_window en

# 3. A Windows-1251 information file under the Russian locale (system code page 1251), and a
#    folder named like the information file beside it changes nothing.
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
printf 'Описание патча' | iconv -f UTF-8 -t CP1251 >"$work/start/patch.beta.txt"
start_program "$work/start" "$(winpath "$folder/patch.beta.exe")" patch.beta
check_window ru-1251 "Описание патча"
close_window ru-1251

# 4. Only a folder of that name: it counts as absent, the generated text shows.
rm "$work/start/patch.beta.txt"
mkdir "$work/start/patch.beta.txt"
start_program "$work/start" "$(winpath "$folder/patch.beta.exe")" patch.beta
check_window folder "$generated"
close_window folder
# 5. A close asked while the window still fades in (from opacity 100 on): the fade turns round
#    at once, never rises again, and the window closes at 10.
start_program "$work/start" "$(winpath "$folder/patch.beta.exe")" patch.beta nowait
fade=$(drive fade-out patch.beta 30000 100)
opacity=$(field start "$fade")
[ "$opacity" -lt 255 ] || fail "the fade-in had ended before the close"
echo "ok: close asked at opacity $opacity"
close_window_seen "during fade-in" "$fade"
echo "window start-up and close: all checks passed"
