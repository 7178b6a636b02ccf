#!/usr/bin/env bash
# The built stub can carry a patch and runs on a bare Windows: it ends in four zero bytes, the
# patch markers (four zero bytes and "PATCH" or "IPS32") occur nowhere in it, it imports no DLL
# beyond the system's own, and without its resource section (the picture and icon a patch
# author may change) it stays within 64 KiB, the budget every finished patch carries. Prints
# its size with and without the resource section.
set -uo pipefail
stub=${QUILLET_BUILD_DIR:?}/ui/quillet-stub.exe
[ -f "$stub" ] || { echo "FAIL: no stub at $stub"; exit 1; }

python3 - "$stub" <<'PY' || exit 1
import struct, sys
data = open(sys.argv[1], "rb").read()
if data[-4:] != bytes(4):
    sys.exit("FAIL: the stub's last four bytes are %s, not zero" % data[-4:].hex())
for marker in (bytes(4) + b"PATCH", bytes(4) + b"IPS32"):
    if marker in data:
        sys.exit("FAIL: the patch marker %r occurs at byte %d" % (marker[4:], data.index(marker)))
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections, optional = struct.unpack_from("<HH", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional
resources = 0
for i in range(sections):
    name = struct.unpack_from("<8s", data, table + 40 * i)[0].rstrip(b"\0")
    raw_size = struct.unpack_from("<I", data, table + 40 * i + 16)[0]
    if name == b".rsrc":
        resources = raw_size
print("ok: ends in four zero bytes, neither patch marker")
LIMIT = 64 * 1024
print("stub size: %d bytes (%.1f KiB); without the resource section: %d bytes (%.1f KiB)"
      % (len(data), len(data) / 1024, len(data) - resources, (len(data) - resources) / 1024))
if len(data) - resources > LIMIT:
    sys.exit("FAIL: without its resource section the stub takes %d bytes, %d over the %d allowed"
             % (len(data) - resources, len(data) - resources - LIMIT, LIMIT))
print("ok: within %d bytes without the resource section" % LIMIT)
PY

# The system's own DLLs; msvcrt.dll ships with every Windows.
allowed='^(kernel32|user32|gdi32|comdlg32|winmm|advapi32|shell32|msvcrt)\.dll$'
dlls=$(i686-w64-mingw32-objdump -p "$stub" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $dlls; do
  [[ $dll =~ $allowed ]] || { echo "FAIL: the stub needs $dll"; exit 1; }
done
echo "ok: imports only system DLLs: $(echo $dlls)"
