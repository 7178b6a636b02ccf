#!/usr/bin/env bash
# A read-only target ends the program through the unhandled-error report: a system-modal box
# without owner and with the system's default caption, "Exception Exception in module <path>
# at <offset>." and "File access denied", then exit code 1 with no clean-up (the self-copy
# stays). Wine run as root opens read-only files for writing, so the program runs as an
# ordinary user with a prefix of its own.
source "$(dirname "$0")/e2e.bash"

export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
use_ordinary_user
user=$run_user

start_x
new_prefix "$user"

dl="$work/dl"
mkdir -p "$dl"
write_test_patch "$work/test.ips"
build_program "$work/test.ips" "$dl/ro.exe"
head -c 64 /dev/urandom >"$dl/locked.bin"
cp "$dl/locked.bin" "$work/original.bin"
[ -n "$user" ] && chown -R "$user" "$dl"
chmod 444 "$dl/locked.bin"

start_program "$dl" "$(winpath "$dl/ro.exe")" ro
drive click ro "Выбрать файл"
drive choose ro "$(winpath "$dl/locked.bin")" >/dev/null || fail "could not choose the target"
box=$(drive message ro) || fail "no report box"
text=$(field text "$box")
expect "report owner" "none" "$(field owner "$box")"
expect "report is system-modal (topmost)" "1" "$(field topmost "$box")"
expect "report caption (the system's default)" "Error" "$(field caption "$box")"
[[ $text =~ ^Exception\ Exception\ in\ module\ (.*)\ at\ ([0-9A-F]{8})\.\\nFile\ access\ denied$ ]] ||
  fail "report text: [$text]"
expect "report module path" "$(winpath "$dl/ro.exe")" "${BASH_REMATCH[1]}"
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
expect "exit code after the report" "1" "$(exit_code ro)"
cmp -s "$dl/locked.bin" "$work/original.bin" || fail "the read-only target changed"
[ -e "$dl/ro.exe_backup" ] || fail "the self-copy was cleaned up"
echo "ok: no clean-up, the self-copy stays"
echo "read-only target: all checks passed"
