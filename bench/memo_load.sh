#!/usr/bin/env bash
# How soon the patch window appears with a large information text, and how long the text then
# takes to arrive in the memo in full, under Wine: 1 MB in ordinary lines, 1 MB in one line,
# and 22 MB in ordinary lines. Times include Wine starting the program (see "no text").
#   QUILLET_SOURCE_DIR=$PWD QUILLET_BUILD_DIR=$PWD/out/build/win32 bench/memo_load.sh
source "$(dirname "$0")/../tests/wine/e2e.bash"

start_x
new_prefix
dl="$work/dl"
make_program "$dl" info

now() { date +%s.%N; }
seconds() { python3 -c "print('%.2f' % ($2 - $1))"; }

measure() {  # WHAT
  local start shown length units
  units=$(python3 -c "import sys; print(len(open('$dl/info.txt', encoding='utf-8-sig', newline='').read()) if '$1' != 'no text' else 0)" 2>/dev/null)
  start=$(now)
  start_program "$dl" "$(winpath "$dl/info.exe")" info nowait
  until drive wait info 20 >/dev/null; do :; done
  shown=$(now)
  local whole=$shown
  if [ "$1" != "no text" ]; then
    # Long lines gain a CR LF per 512 characters: the memo is whole once it stops growing at
    # or past the text's length.
    while :; do
      length=$(field memo_length "$(drive state info)")
      [ -n "$length" ] && [ "$length" -ge "$units" ] && break
    done
    whole=$(now)
  fi
  printf '%-26s window after %6s s, whole text after %6s s\n' "$1" "$(seconds "$start" "$shown")" "$(seconds "$start" "$whole")"
  drive fade-out info >/dev/null
  exit_code info >/dev/null
}

lines() {  # BYTES
  python3 -c "
import sys
line = 'Строка описания патча, обычной длины, как в любом файле описания.\r\n'
sys.stdout.buffer.write(b'\xef\xbb\xbf' + (line * ($1 // len(line.encode()))).encode())" >"$dl/info.txt"
}

rm -f "$dl/info.txt"
: >"$dl/info.txt"
measure "no text"
lines 1048576
measure "1 MB, ordinary lines"
head -c 1048576 /dev/zero | tr '\0' 'x' >"$dl/info.txt"
measure "1 MB, one line"
lines 23068672
measure "22 MB, ordinary lines"
