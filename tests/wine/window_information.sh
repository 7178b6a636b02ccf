#!/usr/bin/env bash
# Large side files. An information text of 1 MB in one line, and one of 1 MB in ordinary
# lines: the window appears, the memo ends up holding the whole text (long lines broken by
# CR LF every 256 characters at most, at a space where there is one), its start is shown
# first and the program patches as usual. Music too large to load (700 MB and 1.5 GB, sparse
# files): no music, no report, the program works as without it.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

dl="$work/dl"
make_program "$dl" info

# The memo's length once the whole text is in, and what it starts with.
memo_settles() {  # EXPECTED-LENGTH WHAT
  local state length=""
  for _ in $(seq 1200); do
    state=$(drive state info)
    length=$(field memo_length "$state")
    [ "$length" == "$1" ] && break
    sleep 0.1
  done
  expect "$2: the memo holds the whole text" "$1" "$length"
}

run_with() {  # WHAT
  start_program "$dl" "$(winpath "$dl/info.exe")" info
}

patch_once() {  # WHAT
  cp "$work/original.bin" "$dl/data.bin"
  drive click info "Выбрать файл"
  drive choose info "$(winpath "$dl/data.bin")" >/dev/null || fail "$1: could not choose"
  wait_status info "     Статус: файл выбран!" >/dev/null
  drive click info "Патчить!"
  expect "$1: done" "Операция завершена!" "$(field text "$(drive message info)")"
  cmp "$dl/data.bin" "$work/expected.bin" || fail "$1: the patch differs from quillet apply's"
  drive fade-out info >/dev/null
  expect "$1: exit code" "0" "$(exit_code info)"
}

# 1. One line of 1 MB without a space: 4096 pieces of 256 characters, 4095 breaks.
head -c 1048576 /dev/zero | tr '\0' 'x' >"$dl/info.txt"
run_with "one long line"
memo_settles $((1048576 + 2 * 4095)) "one long line"
first=$(field memo "$(drive state info)")
[[ $first == "$(printf 'x%.0s' $(seq 256))\\r\\nxxx"* ]] || fail "the long line is not broken at 256: ${first:0:600}"
echo "ok: the long line is broken every 256 characters"
patch_once "one long line"

# 2. A long line of words breaks after a space: words of 9 letters and a space (10 units),
#    so each piece ends behind the last space within 256 units, at 250: 39 breaks.
python3 -c "import sys; sys.stdout.write('abcdefghi ' * 1000)" >"$dl/info.txt"
run_with "words"
memo_settles $((10000 + 2 * 39)) "words"
first=$(field memo "$(drive state info)")
[[ $first == "$(python3 -c "print('abcdefghi ' * 25, end='')")\\r\\nabcdefghi"* ]] ||
  fail "the line of words is not broken after a space: ${first:0:600}"
echo "ok: a line of words is broken after a space"
drive fade-out info >/dev/null
expect "words: exit code" "0" "$(exit_code info)"
rm "$dl/info.txt"

# 3. 1 MB in ordinary lines: nothing is broken, the whole text arrives.
python3 -c "
import sys
line = 'Строка описания патча, обычной длины, как в любом файле описания.\r\n'
sys.stdout.buffer.write(b'\xef\xbb\xbf' + (line * (1048576 // len(line.encode()))).encode())" >"$dl/info.txt"
units=$(python3 -c "print(len(open('$dl/info.txt', encoding='utf-8-sig', newline='').read()))")
run_with "ordinary lines"
memo_settles "$units" "ordinary lines"
first=$(field memo "$(drive state info)")
[[ $first == "Строка описания патча, обычной длины, как в любом файле описания.\\r\\nСтрока"* ]] ||
  fail "the memo does not start with the text: ${first:0:200}"
echo "ok: the memo starts with the text's start"
patch_once "ordinary lines"
rm "$dl/info.txt"

# 4. Music too large to load: the window and the patch as without music.
for size in 700M 1536M; do
  truncate -s "$size" "$dl/info.xm"
  run_with "music of $size"
  patch_once "music of $size"
  rm "$dl/info.xm"
done
echo "large side files: all checks passed"
