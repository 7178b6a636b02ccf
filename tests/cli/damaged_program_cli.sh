#!/usr/bin/env bash
# A program `quillet make` made stays recognisable however it is cut, added to or changed:
# `list --check` and `apply` say it is damaged in one line and exit 1, the target untouched and
# no backup made, --force or not. A signature's table that the program's own security
# directory names may follow its check block. A program of release 1.0.2 still applies, and
# `list --check` says its check is the older kind.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
work=$cli_work
cd "$work" || exit 1

cli_fake_stub stub.exe
head -c 70000 /dev/urandom >orig.bin
cp orig.bin mod.bin
for at in 10 5000 65530 69000; do printf 'CHANGED' | dd of=mod.bin bs=1 seek=$at conv=notrunc 2>/dev/null; done
printf 'grown' >>mod.bin
"$quillet" make orig.bin mod.bin -o made.exe --stub stub.exe || fail "make"
"$quillet" diff orig.bin mod.bin -o p.ips || fail "diff"
stub_size=$(stat -c %s stub.exe)
ips_size=$(stat -c %s p.ips)
size=$(stat -c %s made.exe)
first_data=$((stub_size + 5 + 5))   # the first record's first data byte
first_offset=$((stub_size + 5 + 2))  # the low byte of its offset

flip() {  # FILE POSITION: a copy with the byte at POSITION changed
  python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[int(sys.argv[2])] ^= 0x41; sys.stdout.buffer.write(b)' "$1" "$2"
}

# name: how the program was damaged
head -c -1 made.exe >cut_by_one.exe
head -c -8 made.exe >cut_by_eight.exe
head -c $((stub_size + ips_size)) made.exe >cut_at_end_marker.exe
head -c $((stub_size + ips_size / 2)) made.exe >cut_in_records.exe
flip made.exe $((stub_size + ips_size + 2)) >block_mark_damaged.exe
{ cat made.exe; tail -c 40 made.exe; } >block_twice.exe
{ cat made.exe; printf 'x'; } >one_byte_more.exe
flip made.exe $first_data >data_byte_changed.exe
flip made.exe $first_offset >offset_byte_changed.exe
for program in cut_by_one cut_by_eight cut_at_end_marker cut_in_records block_mark_damaged block_twice \
  one_byte_more data_byte_changed offset_byte_changed; do
  out=$("$quillet" list --check $program.exe 2>&1)
  status=$?
  expect_eq "$status:$out" "1:quillet: $program.exe: the patch program is damaged; download it again" "list --check $program"
  for force in "" --force; do
    cp orig.bin t.bin
    out=$("$quillet" apply $program.exe t.bin --backup $force 2>&1)
    status=$?
    expect_eq "$status:$out" "1:quillet: $program.exe: the patch program is damaged; download it again" \
      "apply $program $force"
    cmp -s t.bin orig.bin || fail "apply $program $force: the target changed"
    [ -e t.bin_backup ] && fail "apply $program $force: a backup was made"
    rm -f t.bin_backup
    out=$("$quillet" apply $program.exe t.bin -o out.bin $force 2>&1)
    [ $? -eq 1 ] && [ ! -e out.bin ] || fail "apply -o $program $force: [$out]"
  done
done
echo "ok: a made program cut, added to or changed is refused whole"

# The undamaged program is sound and patches the original.
expect_eq "$("$quillet" list --check made.exe)" "made.exe: sound, 5 records" "list --check of the made program"
cp orig.bin t.bin
"$quillet" apply made.exe t.bin || fail "the made program refuses its original"
cmp -s t.bin mod.bin || fail "the made program does not make the modified file"

# A signature: the table the security directory names follows the block, at the next
# multiple of 8; anything else after it is damage again.
python3 - made.exe signed.exe <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
# Give the fake stub's headers an optional header whose security directory can name a table.
pe = struct.unpack_from("<I", data, 0x3C)[0]
opt = pe + 24
optional = bytearray(224)
struct.pack_into("<H", optional, 0, 0x10B)
struct.pack_into("<I", optional, 92, 16)
data[opt:opt + 224] = optional  # over the fake stub's body, which nothing reads
pad = (-len(data)) % 8
table = struct.pack("<IHH", 64, 0x200, 2) + bytes(56)
struct.pack_into("<II", data, opt + 96 + 32, len(data) + pad, len(table))
open(sys.argv[2], "wb").write(bytes(data) + bytes(pad) + table)
PY
cp orig.bin t.bin
"$quillet" apply signed.exe t.bin 2>apply.err || fail "a signed made program is refused: $(cat apply.err)"
cmp -s t.bin mod.bin || fail "a signed made program: not the modified file"
{ cat signed.exe; printf 'x'; } >signed_plus.exe
cp orig.bin t.bin
"$quillet" apply signed_plus.exe t.bin 2>/dev/null && fail "a byte after the signature is taken"
cmp -s t.bin orig.bin || fail "a byte after the signature: the target changed"
echo "ok: a signature's table may follow the check block, nothing else"

# Release 1.0.2's programs apply as before; their check is said to be the older kind.
old=$QUILLET_SOURCE_DIR/tests/fixtures/program_made_by_1_0_2.exe
out=$("$quillet" list --check "$old")
[[ $out == *": sound, 3 records; its check is of the older, weaker kind"* ]] || fail "list --check of 1.0.2's program: [$out]"
cp "$QUILLET_SOURCE_DIR/tests/fixtures/ips_target.bin" t.bin
"$quillet" apply "$old" t.bin || fail "1.0.2's program does not apply"
cmp -s t.bin "$QUILLET_SOURCE_DIR/tests/fixtures/program_made_by_1_0_2.expected" || fail "1.0.2's program: result"
"$quillet" apply "$old" t.bin 2>/dev/null && fail "1.0.2's program applies twice"
echo "ok: a program of release 1.0.2 applies, with the older check"

# A program built from a bare patch has no check and applies to anything, as before.
"$quillet" build stub.exe p.ips -o built.exe || fail "build"
head -c -1 built.exe >built_cut.exe
expect_eq "$("$quillet" list --check built.exe)" "built.exe: sound, 5 records" "list --check of a built program"
head -c 70000 /dev/urandom >other.bin
"$quillet" apply built.exe other.bin || fail "a built program refuses a file"
cli_finish
