#!/usr/bin/env bash
# While the unhandled-error report is up, the program holds still: its window is disabled,
# clicks on "Выбрать файл" and "Патчить!", a close request and a dropped file change nothing
# on disk and start nothing, and the fade timers stop. After OK the program ends with 1.
# The failure: the self-copy has gone between the choice and the patch ("File not found").
source "$(dirname "$0")/e2e.bash"

start_x
new_prefix

dl="$work/dl"
game="$work/game"
mkdir -p "$dl" "$game"
write_test_patch "$work/test.ips"
build_program "$work/test.ips" "$dl/report.exe"
head -c 64 /dev/urandom >"$game/data.bin"
head -c 64 /dev/urandom >"$game/other.bin"
cp "$game/data.bin" "$work/data.orig"
cp "$game/other.bin" "$work/other.orig"

listing() { (cd "$work" && find dl game -printf '%p %s\n' | sort); }

start_program "$dl" "$(winpath "$dl/report.exe")" report
drive click report "Выбрать файл"
drive choose report "$(winpath "$game/data.bin")" >/dev/null || fail "could not choose the target"
wait_status report "     Статус: файл выбран!" >/dev/null
rm "$dl/report.exe_backup" || fail "no self-copy after the choice"
drive click report "Патчить!"
for _ in $(seq 600); do [ "$(field form "$(drive state report)")" == disabled ] && break; sleep 0.1; done
before=$(listing)
opacity_before=$(field opacity "$(drive state report)")

state=$(drive state report)
expect "main window disabled under the report" "disabled" "$(field form "$state")"
drive click report "Выбрать файл"
drive click report "Патчить!"
drive close report
drive drop report "$(winpath "$game/other.bin")" || fail "could not drop a file"
sleep 2
state=$(drive state report)
expect "still disabled" "disabled" "$(field form "$state")"
expect "status unchanged" "     Статус: файл выбран!" "$(field label "$state")"
expect "no fade under the report" "$opacity_before" "$(field opacity "$state")"
expect "nothing written under the report" "$before" "$(listing)"
cmp -s "$game/data.bin" "$work/data.orig" || fail "the target changed"
cmp -s "$game/other.bin" "$work/other.orig" || fail "the dropped file changed"
[ -e "$dl/report.exe_backup" ] && fail "a self-copy was made under the report"
echo "ok: clicks, a close and a drop under the report change nothing"

box=$(drive message report) || fail "no report box"
text=$(field text "$box")
[[ $text =~ ^Exception\ Exception\ in\ module\ (.*)\ at\ ([0-9A-F]{8})\.\\nFile\ not\ found$ ]] ||
  fail "report text: $text"
expect "report module path" "$(winpath "$dl/report.exe")" "${BASH_REMATCH[1]}"
expect "report owner" "none" "$(field owner "$box")"
expect "report is system-modal (topmost)" "1" "$(field topmost "$box")"
caption=$(field caption "$box")
[[ $caption == Error || $caption == Ошибка ]] || fail "report caption is not the system's default: [$caption]"
echo "ok: report caption (the system's default)"
# The offset names a call site in the program's code.
offset=$((16#${BASH_REMATCH[2]}))
read -r text_start text_end < <(python3 - "$stub" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional
for i in range(sections):
    name, size, address = struct.unpack_from("<8sII", data, table + 40 * i)
    if name.rstrip(b"\0") == b".text":
        print(address, address + size)
PY
)
[ "$offset" -ge "$text_start" ] && [ "$offset" -lt "$text_end" ] ||
  fail "offset ${BASH_REMATCH[2]} lies outside the code ($text_start..$text_end)"
echo "ok: offset ${BASH_REMATCH[2]} lies in the code"
expect "exit code after the report" "1" "$(exit_code report)"
expect "nothing written after OK" "$before" "$(listing)"
echo "report: all checks passed"
