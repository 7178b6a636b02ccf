#!/usr/bin/env bash
# The host tool on ordinary mistakes: folders given as files, outputs that are inputs, a
# second backup, files that are no stub, wrong or incomplete options. Each gives one line
# `quillet: FILE: TEXT` or `quillet: COMMAND: TEXT`, the right status, and leaves every file
# as it was. Also the conventions: --version, --, --opt=value, apply -o, list --check, build
# finding its stub. Runs against the native tool and, in the win32 build, quillet.exe.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
cd "$cli_work" || exit 1

python3 - <<'PY'
import struct
def rec(off, data): return struct.pack('>I', off)[1:] + struct.pack('>H', len(data)) + data
records = rec(0x10, b'abc') + rec(0x60, b'xy')
open('p.ips', 'wb').write(b'PATCH' + records + b'EOF')
open('cut.ips', 'wb').write(b'PATCH' + records[:-1])
open('target.bin', 'wb').write(bytes(range(64)))
t = bytearray(range(64)) + bytearray(0x62 - 64)
t[0x10:0x13] = b'abc'; t[0x60:0x62] = b'xy'
open('expected.bin', 'wb').write(bytes(t))
open('zeros.bin', 'wb').write(bytes(1000))
open('elf.bin', 'wb').write(b'\x7fELF\x01\x01\x01' + bytes(200))
PY
cp "$QUILLET_SOURCE_DIR/tools/demo/demo.xm" song.xm
cp target.bin original.bin
mkdir folder
if [ -n "${QUILLET_STUB:-}" ]; then cp "$QUILLET_STUB" stub.exe; else cli_fake_stub stub.exe; fi
cli_fake_stub x64.exe 0x8664
cli_fake_stub other.exe 0x14C NotOurProgram
cp stub.exe stub.orig && cp p.ips p.orig && cp song.xm song.orig

# Folders where files belong.
dir="Is a directory"
check "info FOLDER" 1 "quillet: folder: $dir" info folder
check "render FOLDER" 1 "quillet: folder: $dir" render folder -o x.wav
check "play FOLDER" 1 "quillet: folder: $dir" play folder
check "build STUB FOLDER" 1 "quillet: folder: $dir" build stub.exe folder -o x.exe
check "build FOLDER IPS" 1 "quillet: folder: $dir" build folder p.ips -o x.exe
check "build -o FOLDER" 1 "quillet: folder: $dir" build stub.exe p.ips -o folder
check "render -o FOLDER" 1 "quillet: folder: $dir" render song.xm -o folder --seconds 0.1
check "apply PATCH FOLDER" 1 "quillet: folder: $dir" apply p.ips folder
check "apply FOLDER TARGET" 1 "quillet: folder: $dir" apply folder target.bin
check "list FOLDER" 1 "quillet: folder: $dir" list folder
[ ! -e x.wav ] && [ ! -e x.exe ] || fail "an output was written for a folder input"

# Outputs that are inputs, by the file and not by its name: the same name, ./name, a link.
ln -s song.xm song-link.xm
ln p.ips p-hard.ips
same="is the same file as"
check "render m.xm -o m.xm" 1 "quillet: song.xm: $same song.xm; nothing written" render song.xm -o song.xm
check "render m.xm -o link" 1 "quillet: song-link.xm: $same song.xm; nothing written" render song.xm -o song-link.xm
check "build -o IPS" 1 "quillet: ./p.ips: $same p.ips; nothing written" build stub.exe p.ips -o ./p.ips
check "build -o STUB" 1 "quillet: stub.exe: $same stub.exe; nothing written" build stub.exe p.ips -o stub.exe
check "apply x x" 1 "quillet: p.ips: $same p.ips; nothing written" apply p.ips p.ips
check "apply x hard link" 1 "quillet: p-hard.ips: $same p.ips; nothing written" apply p.ips p-hard.ips
check "apply -o TARGET" 1 "quillet: target.bin: $same target.bin; nothing written" apply p.ips target.bin -o target.bin
check "apply -o PATCH" 1 "quillet: p.ips: $same p.ips; nothing written" apply p.ips target.bin -o p.ips
cmp -s song.xm song.orig && cmp -s p.ips p.orig && cmp -s stub.exe stub.orig && cmp -s target.bin original.bin ||
  fail "a refused command changed an input"

# A second backup never replaces the first: the original stays in it unless
# --replace-backup, which --force never stands for.
cp original.bin b.bin
"$quillet" apply p.ips b.bin --backup || fail "apply --backup"
cmp -s b.bin_backup original.bin || fail "the backup is the original"
cp original.bin b.bin
kept="quillet: b.bin_backup: a backup is already there and is kept; --replace-backup replaces it"
check "second --backup" 1 "$kept" apply p.ips b.bin --backup
check "second --backup --force" 1 "$kept" apply p.ips b.bin --backup --force
cmp -s b.bin original.bin || fail "a refused second backup patched the target"
cmp -s b.bin_backup original.bin || fail "a refused second backup touched the backup"
echo changed >>b.bin
"$quillet" apply p.ips b.bin --replace-backup || fail "apply --replace-backup"
cmp -s b.bin_backup <(cat original.bin; echo changed) || fail "--replace-backup replaces the backup with the target"
# --force alone takes a file a patch program's check would refuse; a plain patch has none.
cp original.bin b.bin
"$quillet" apply p.ips b.bin --force || fail "apply --force"
cmp -s b.bin_backup <(cat original.bin; echo changed) || fail "--force without --backup touched the backup"

# A device reads as empty or endless, never as the file meant: refused as an input.
if [ -n "${QUILLET_WINE_TOOL:-}" ]; then device=NUL; else device=/dev/null; fi
check "diff of a device" 1 "quillet: $device: not a regular file" diff "$device" target.bin -o x.ips
check "make from a device" 1 "quillet: $device: not a regular file" make target.bin "$device" -o x.exe --stub stub.exe
[ ! -e x.ips ] && [ ! -e x.exe ] || fail "an output was written for a device input"

# Only our own 32-bit Windows stub carries a patch.
not_windows="not a stub: not a 32-bit Windows program"
check "ELF program as stub" 1 "quillet: elf.bin: $not_windows" build elf.bin p.ips -o x.exe
check "zeros as stub" 1 "quillet: zeros.bin: $not_windows" build zeros.bin p.ips -o x.exe
check "64-bit PE as stub" 1 "quillet: x64.exe: $not_windows" build x64.exe p.ips -o x.exe
check "other PE as stub" 1 "quillet: other.exe: not a stub: a Windows program, but not quillet-stub.exe" \
  build other.exe p.ips -o x.exe
if [ -z "${QUILLET_WINE_TOOL:-}" ]; then
  check "the tool itself as stub" 1 "quillet: $quillet_image: $not_windows" build "$quillet_image" p.ips -o x.exe
fi
[ ! -e x.exe ] || fail "a refused stub gave an output"
"$quillet" build stub.exe p.ips -o out.exe || fail "build with the stub"
cat stub.exe p.ips | cmp -s - out.exe || fail "the patch program is stub + IPS"

# Messages that say what is wrong, a missing file in the words of the system the tool runs on.
if [ -n "${QUILLET_WINE_TOOL:-}" ]; then
  not_found="File not found"  # Wine's words for ERROR_FILE_NOT_FOUND
else
  not_found=$(python3 -c 'import errno, os; print(os.strerror(errno.ENOENT))')
fi
cut="the patch is cut short or damaged (End of file)"
check "apply a cut patch" 1 "quillet: cut.ips: $cut" apply cut.ips target.bin
check "list a cut patch" 1 "quillet: cut.ips: $cut" list cut.ips
check "--seconds too large" 2 "quillet: render: --seconds needs a number of seconds from 0 to 20000" \
  render song.xm -o x.wav --seconds 99999
check "-o last" 2 "quillet: render: -o needs a file name" render song.xm -o
check "build -o last" 2 "quillet: build: -o needs a file name" build stub.exe p.ips -o
check "info --foo" 2 "quillet: info: unknown option '--foo'" info --foo
check "play a missing file" 1 "quillet: nosuch.xm: $not_found" play nosuch.xm
check "unknown command" 2 "quillet: frob: unknown command" frob
check "flag with a value" 2 "quillet: apply: --backup takes no value" apply p.ips b.bin --backup=yes

if [ -n "${QUILLET_WINE_TOOL:-}" ]; then
  # Without an audio driver the wave-out device does not open; the line says why in words.
  err=$(WINEDLLOVERRIDES="mscoree,mshtml=;winepulse.drv,winealsa.drv,wineoss.drv=d" "$quillet" play song.xm 2>&1)
  status=$?
  expect_eq "$status" 1 "play without a device: status"
  [[ $err == "quillet: play: no sound device (wave-out: "*[a-z]*")" ]] || fail "play without a device: [$err]"
fi

# Names beyond ASCII (UTF-8 on the command line; on Windows beyond the ANSI code page).
cp original.bin "цель.bin"
LC_ALL=C.UTF-8 "$quillet" apply p.ips "цель.bin" -o "готово.bin" || fail "apply with Cyrillic names"
cmp -s "готово.bin" expected.bin || fail "apply -o with Cyrillic names: the result"
LC_ALL=C.UTF-8 "$quillet" info "$(cp song.xm 'песня.xm' && echo 'песня.xm')" >/dev/null || fail "info of a Cyrillic name"

# --version from the project's version.
version=$(sed -n 's/^project(quillet VERSION \([0-9.]*\) .*/\1/p' "$QUILLET_SOURCE_DIR/CMakeLists.txt")
expect_eq "$("$quillet" --version)" "quillet $version" "--version"
expect_eq "$("$quillet" -V)" "quillet $version" "-V"
if [ -n "${QUILLET_STUB:-}" ]; then
  # The real stub's version resource says the same version.
  python3 - "$QUILLET_STUB" "$version" <<'PY' || fail "the stub's version resource does not say $version"
import re, sys
data, version = open(sys.argv[1], "rb").read(), sys.argv[2]
def wide(text): return text.encode("utf-16-le")
for key in ("FileVersion", "ProductVersion"):
    # key, its terminator, padding to 4 bytes, the value
    if not re.search(re.escape(wide(key)) + b"\0\0(\0\0)?" + re.escape(wide(version) + b"\0\0"), data):
        sys.exit(f"{key} is not {version}")
PY
fi

# -- ends the options; --opt=value is --opt value.
cp original.bin ./-t.bin
"$quillet" apply p.ips -- -t.bin || fail "apply -- -t.bin"
cmp -s ./-t.bin expected.bin || fail "-- : the target named -t.bin"
"$quillet" build stub.exe p.ips --output=eq.exe || fail "--output=FILE"
cmp -s eq.exe out.exe || fail "--output=FILE writes the same program"

# render -o - writes the very bytes of the file to standard output (binary, also on Windows).
"$quillet" render song.xm -o file.wav --seconds 0.5 || fail "render -o FILE"
"$quillet_raw" render song.xm -o - --seconds 0.5 >stdout.wav 2>/dev/null || fail "render -o -"
cmp -s file.wav stdout.wav || fail "render -o - differs from render -o FILE"

# apply -o: the result in a new file, the target untouched.
"$quillet" apply p.ips target.bin -o patched.bin || fail "apply -o"
cmp -s patched.bin expected.bin || fail "apply -o: the result"
cmp -s target.bin original.bin || fail "apply -o: the target changed"
# apply -o - writes the very bytes of the result to standard output, and no file named -.
"$quillet_raw" apply p.ips target.bin -o - >stdout.bin 2>/dev/null || fail "apply -o -"
cmp -s stdout.bin expected.bin || fail "apply -o - differs from the patched file"
[ ! -e ./- ] || fail "apply -o - wrote a file named -"
check "apply -o, missing target" 1 "quillet: nothere.bin: $not_found" apply p.ips nothere.bin -o new.bin
[ ! -e new.bin ] || fail "apply -o of a missing target wrote an output"

# list --check: the whole patch, one line.
expect_eq "$("$quillet" list --check p.ips)" "p.ips: sound, 2 records" "list --check"
expect_eq "$("$quillet" list --check out.exe)" "out.exe: sound, 2 records" "list --check of a program"
check "list --check of a cut patch" 1 "quillet: cut.ips: $cut" list --check cut.ips

# build finds the stub beside itself or where an install puts it; says so when there is none.
tool_name=$(basename "$quillet_image")
mkdir -p beside inst/bin inst/share/quillet alone
cp "$quillet_image" beside/ && cp stub.exe beside/quillet-stub.exe
cp "$quillet_image" inst/bin/ && cp stub.exe inst/share/quillet/quillet-stub.exe
cp "$quillet_image" alone/
for place in beside inst/bin; do
  rm -f found.exe
  if [ -n "${QUILLET_WINE_TOOL:-}" ]; then
    QUILLET_WINE_TOOL=$cli_work/$place/$tool_name "$quillet" build p.ips -o found.exe || fail "$place: build IPS -o OUT"
  else
    "$place/$tool_name" build p.ips -o found.exe || fail "$place: build IPS -o OUT"
  fi
  cmp -s found.exe out.exe || fail "$place: the stub found is not the one put there"
done
if [ -n "${QUILLET_WINE_TOOL:-}" ]; then
  err=$(QUILLET_WINE_TOOL=$cli_work/alone/$tool_name "$quillet" build p.ips -o found2.exe 2>&1)
else
  err=$(alone/$tool_name build p.ips -o found2.exe 2>&1)
fi
[[ $err == "quillet: build: no quillet-stub.exe beside this program"* ]] || fail "no stub: [$err]"

cli_finish
