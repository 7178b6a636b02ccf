#!/usr/bin/env bash
# A large information text does not set the fade's pace: while the window fades in, the memo
# holds the first piece alone, and the rest follows once the window is opaque. A close asked
# while the text still goes into the memo stops it there: the window fades out and the
# program ends, with the text never finished.
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

dl="$work/dl"
make_program "$dl" info
# 8 MB in ordinary lines.
python3 - "$dl/info.txt" <<'PY'
import sys
line = ("Строка сведений о патче, довольно длинная, чтобы занять место. " * 2).encode("cp1251") + b"\r\n"
open(sys.argv[1], "wb").write(line * (8 * 1024 * 1024 // len(line)))
PY
memo() { field memo_length "$(drive state info)"; }

start_program "$dl" "$(winpath "$dl/info.exe")" info nowait
drive wait info 120000 >/dev/null || fail "the window did not appear"
fade=$(drive fade-in info 120000) || fail "the window did not become opaque"
[ "$(field opacity_first "$fade")" -lt 255 ] || fail "the fade-in was over before it could be watched"
[ "$(field samples "$fade")" -gt 0 ] || fail "no look at the memo during the fade-in"
expect "memo unchanged during the fade-in ($(field samples "$fade") looks)" "0" "$(field memo_grew "$fade")"
first=$(field memo_first "$fade")
[ "$first" -gt 0 ] || fail "the first piece is not in the memo"
for _ in $(seq 300); do
  [ "$(memo)" -gt "$first" ] && break
  sleep 0.1
done
[ "$(memo)" -gt "$first" ] || fail "the rest of the text did not follow the fade-in"
echo "ok: the rest follows once the window is opaque"

# A close while the text still goes in.
drive close info
for _ in $(seq 600); do
  [ -s "$work/exit-info" ] && break
  sleep 0.1
done
expect "exit code after a close while loading" "0" "$(exit_code info)"
echo "fade and memo: all checks passed"
