#!/usr/bin/env bash
# quillet list says whether a patch program carries a signature: the certificate table its
# security directory names, when the table lies within the file. A program without one, a table
# beyond the file's end and a bare patch say nothing of it.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
cd "$cli_work" || exit 1

# program OUT TABLE-OFFSET TABLE-SIZE: a 32-bit program's headers (PE header at 0x80, a DOS stub
# before it) naming the table, a patch of one record, and TABLE-SIZE bytes standing for a
# certificate table at the end.
program() {
  python3 - "$@" <<'PY'
import struct, sys
out, at, size = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0)
optional = bytearray(96 + 16 * 8)
struct.pack_into("<H", optional, 0, 0x10B)
struct.pack_into("<I", optional, 92, 16)
struct.pack_into("<II", optional, 96 + 4 * 8, at, size)
headers = bytearray(b"MZ" + bytes(0x3A) + struct.pack("<I", 0x80) + b"stub".ljust(0x40, b"\0"))
headers += b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, 0, 0, 0, 0, len(optional), 0x102) + optional
image = bytes(headers) + bytes(0x200 - len(headers))
patch = b"PATCH" + b"\x00\x00\x10\x00\x03abc" + b"EOF"
body = image + patch
table = struct.pack("<IHH", size, 0x200, 2) + bytes(max(size - 8, 0)) if size else b""
open(out, "wb").write(body + table)
print(len(body))
PY
}

at=$(program unsigned.exe 0 0)
expect_eq "$("$quillet" list unsigned.exe)" $'1\t10\t12' "list of an unsigned program"
at=$(program signed.exe 0 0)  # where the table starts: right behind the patch
program signed.exe "$at" 0x30 >/dev/null
expect_eq "$("$quillet" list signed.exe | tail -n 1)" "signed	certificate table at $(printf '%X' "$at"), 48 bytes" \
  "list of a signed program"
program beyond.exe "$at" 0x3000 >/dev/null
truncate -s $((at + 0x30)) beyond.exe
expect_eq "$("$quillet" list beyond.exe | grep -c '^signed')" 0 "list of a program whose table lies beyond its end"
printf 'PATCH\x00\x00\x10\x00\x03abcEOF' >bare.ips
expect_eq "$("$quillet" list bare.ips)" $'1\t10\t12' "list of a bare patch"
cli_finish
