#!/usr/bin/env bash
# Without music the patch program works as ever: no music file, an empty one, one that is no
# module, and a folder of that name. The window shows and works, no message appears, nothing
# plays, and the program ends cleanly when its window has closed.
source "$(dirname "$0")/music_common.bash"
music_require_programs
music_start_pulse
music_start_x
music_wine_prefix

check_window() {
  local state
  state=$(music_driver state "$music_base") || music_fail "$case: the window cannot be read"
  grep -q 'ожидание' <<<"$state" || music_fail "$case: the window does not show the waiting status: $state"
  if music_driver message "$music_base" 500 >"$music_work/message.txt" 2>&1; then
    music_fail "$case: a message appeared: $(cat "$music_work/message.txt")"
  fi
}
music_while_open=check_window

for case in none empty not-a-module folder; do
  music_base=music_silent_${case//-/_}_$$
  rm -rf "$music_work/dl"
  music_make_patch "$music_work/dl" "$music_base"
  side=$music_work/dl/$music_base.xm
  case $case in
    none) ;;
    empty) : > "$side" ;;
    not-a-module) printf 'This is a text file, not a module.\r\n%.0s' $(seq 40) > "$side" ;;
    folder) mkdir "$side"; cp "$music_root/tools/demo/demo.xm" "$side/" ;;
  esac
  music_run_patch 3 silent
  [ "$music_exit" = 0 ] || music_fail "$case: the program ended with status $music_exit"
  [ "$(music_sound_seconds "$music_capture")" = 0 ] || music_fail "$case: something played"
  echo "ok: $case"
done
