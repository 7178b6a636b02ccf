#!/usr/bin/env bash
# Files past 4 GiB, sparse so that they cost no disk: `quillet diff` writes IPS32 for changes
# above 16 MiB (around the IPS32 end-marker offset 0x45454F46, and past 4 GiB up to the last
# position a record reaches), never a record at the end-marker offset; `list`, `list --check`
# and `apply` (in place, with its journal, and to an output) take it; `make` picks IPS32 as
# `diff` does; growth beyond the last reachable position is refused with the reason.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
work=$cli_work
cd "$work" || exit 1

# Writes BYTES (printf text) at POSITION of FILE without touching the rest.
poke() {  # FILE POSITION BYTES
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# True when two sparse files hold the same bytes: their lengths and every stretch either
# holds data in are compared; where both have holes they read as zeros alike.
same() {  # A B
  python3 - "$1" "$2" <<'PY'
import os, sys
a, b = (os.open(p, os.O_RDONLY) for p in sys.argv[1:3])
size = os.fstat(a).st_size
if size != os.fstat(b).st_size: sys.exit(1)
def extents(fd):
    at = 0
    while at < size:
        try: start = os.lseek(fd, at, os.SEEK_DATA)
        except OSError: return
        end = os.lseek(fd, start, os.SEEK_HOLE)
        yield start, end
        at = end
for fd in (a, b):
    for start, end in extents(fd):
        while start < end:
            n = min(end - start, 1 << 20)
            if os.pread(a, n, start) != os.pread(b, n, start): sys.exit(1)
            start += n
PY
}

marker=$((0x45454F46))
four=$((1 << 32))
truncate -s 5G original.bin
cp --sparse=always original.bin modified.bin
poke modified.bin 256 'low'
poke modified.bin $marker 'M'                # a change on the end-marker offset
poke modified.bin $((marker + 2)) 'm'
poke modified.bin $((four - 2)) 'across'     # a record across the 4 GiB line
poke modified.bin $((four + 1000)) 'above 4 GiB'
poke modified.bin $((four + 0xFFFD - 3)) 'last'  # ends on the last reachable position

"$quillet" diff original.bin modified.bin -o big.ips || fail "diff of 5 GiB files"
expect_eq "$(head -c 5 big.ips)" "IPS32" "the header"
expect_eq "$(tail -c 4 big.ips)" "EEOF" "the end marker"
listing=$("$quillet" list big.ips) || fail "list"
offsets=$(printf '%s\n' "$listing" | cut -f2 | tr '\n' ' ')
expect_eq "$offsets" "100 45454F45 FFFFFFFE FFFFFFFF " "the records' offsets (none at 45454F46)"
[[ $(printf '%s\n' "$listing" | cut -f3 | tail -n 1) == 10000FFFD ]] || fail "the last record's end: $listing"
expect_eq "$("$quillet" list --check big.ips)" "big.ips: sound, 4 records" "list --check"

"$quillet" diff original.bin modified.bin -o refused.ips --format ips 2>err.txt
expect_eq "$?" 1 "IPS asked for"
expect_eq "$(cat err.txt)" \
  "quillet: modified.bin: changes at 0x45454F46, beyond 0x100FFFD, the last position an IPS record reaches" "IPS refused"
[ -e refused.ips ] && fail "a refused diff wrote its output"

cp --sparse=always original.bin target.bin
"$quillet" apply big.ips target.bin || fail "apply in place"
same target.bin modified.bin || fail "apply in place: not the modified file"
[ -e target.bin.quillet-journal ] && fail "the journal stayed"
"$quillet" apply big.ips original.bin -o out.bin || fail "apply to an output"
same out.bin modified.bin || fail "apply -o: not the modified file"
rm -f out.bin target.bin
echo "ok: a 5 GiB pair with changes around the end-marker offset and past 4 GiB"

# Growth: to the last reachable position it is one byte; one further, no format holds it.
printf 'x' >small.bin
truncate -s $((four + 0xFFFE)) grown.bin
poke grown.bin 0 'x'
"$quillet" diff small.bin grown.bin -o grown.ips || fail "growth to the last reachable position"
# The last record starts at the last offset and reaches the end: zeros, one run record.
expect_eq "$(stat -c %s grown.ips)" $((9 + 9)) "zero growth: one run to the end"
cp small.bin target.bin
"$quillet" apply grown.ips target.bin || fail "apply the growth"
expect_eq "$(stat -c %s target.bin)" $((four + 0xFFFE)) "the grown length"
rm -f target.bin
truncate -s $((four + 0xFFFF)) grown.bin
line=$("$quillet" diff small.bin grown.bin -o past.ips 2>&1)
expect_eq "$?" 1 "growth past the reach: status"
expect_eq "$line" \
  "quillet: grown.bin: changes at 0x10000FFFE, beyond 0x10000FFFD, the last position an IPS32 record reaches" \
  "growth past the reach"
[ -e past.ips ] && fail "refused growth wrote its output"
echo "ok: growth to 4 GiB + 64 KiB - 2 and no further"

# make picks as diff does: the check block behind the IPS32 end marker.
cli_fake_stub stub.exe
"$quillet" make original.bin modified.bin -o big.exe --stub stub.exe || fail "make"
expect_eq "$("$quillet" list --check big.exe)" "big.exe: sound, 4 records" "make: list --check"
[[ $("$quillet" list big.exe | tail -n 1) == check*"original 5368709120 bytes"* ]] || fail "make: no check block"
cp --sparse=always original.bin target.bin
"$quillet" apply big.exe target.bin || fail "apply the made program"
same target.bin modified.bin || fail "apply the made program: not the modified file"
echo "ok: make writes an IPS32 program with its check"
cli_finish
