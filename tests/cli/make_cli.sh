#!/usr/bin/env bash
# quillet make: one step from two files to a patch program with its check block and side
# files; the checks of the text and the module with their refusals and --force; the check
# block as `quillet apply` and `quillet list` meet it.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
work=$cli_work
demo=$QUILLET_SOURCE_DIR/tools/demo/demo.xm

cli_fake_stub "$work/stub.exe"
head -c 50000 /dev/urandom >"$work/orig.bin"
cp "$work/orig.bin" "$work/mod.bin"
printf 'NEW' | dd of="$work/mod.bin" bs=1 seek=1000 conv=notrunc 2>/dev/null
printf 'more' >>"$work/mod.bin"
printf '\xef\xbb\xbfПривет\r\n' >"$work/info.txt"
mkdir "$work/dist"

"$quillet" make "$work/orig.bin" "$work/mod.bin" -o "$work/dist/mypatch.exe" --stub "$work/stub.exe" \
  --text "$work/info.txt" --music "$demo" || fail "make"
cmp -s "$work/dist/mypatch.txt" "$work/info.txt" || fail "the text is not beside the program"
cmp -s "$work/dist/mypatch.xm" "$demo" || fail "the module is not beside the program"
"$quillet" diff "$work/orig.bin" "$work/mod.bin" -o "$work/p.ips"
size=$(stat -c %s "$work/stub.exe")
# The stub, with the made mark in the DOS header's reserved words (8 bytes at 0x28).
cmp -s <(head -c "$size" "$work/dist/mypatch.exe") \
  <(head -c 40 "$work/stub.exe"; printf 'QLTMADE1'; tail -c +49 "$work/stub.exe") \
  || fail "the program does not start with the stub marked as made"
cmp -s <(tail -c +$((size + 1)) "$work/dist/mypatch.exe" | head -c "$(stat -c %s "$work/p.ips")") "$work/p.ips" \
  || fail "the stub is not followed by the smallest patch"
crc() { python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }
expected=$(printf 'check\toriginal 50000 bytes, CRC-32 %s\tpatched 50004 bytes, CRC-32 %s\tpatch CRC-32 %s' \
  "$(crc "$work/orig.bin")" "$(crc "$work/mod.bin")" "$(crc "$work/p.ips")")
[ "$("$quillet" list "$work/dist/mypatch.exe" | tail -1)" == "$expected" ] || fail "list does not show the check block"
"$quillet" list "$work/p.ips" | grep -q check && fail "a plain patch shows a check"
echo "ok: program, side files, check block"

# apply: the original is patched; the result and other files are refused unless forced.
cp "$work/orig.bin" "$work/t.bin"
"$quillet" apply "$work/dist/mypatch.exe" "$work/t.bin" || fail "the original is refused"
cmp -s "$work/t.bin" "$work/mod.bin" || fail "the original is not patched"
head -c 1000 /dev/urandom >"$work/other.bin"
for case in "already:t.bin:already patched" "other:other.bin:not the file this patch was made for"; do
  IFS=: read -r what file words <<<"$case"
  cp "$work/$file" "$work/before"
  line=$("$quillet" apply "$work/dist/mypatch.exe" "$work/$file" --backup 2>&1)
  [ $? -eq 1 ] || fail "$what: not refused"
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] && [[ $line == *"$words"* ]] || fail "$what: [$line]"
  cmp -s "$work/$file" "$work/before" || fail "$what: the file was changed"
  [ -e "$work/${file}_backup" ] && fail "$what: a backup was made"
  echo "ok: apply refuses $what"
done
"$quillet" apply "$work/dist/mypatch.exe" "$work/other.bin" --force || fail "--force does not apply"

# refusal case: WHAT WORDS ARGS... (nothing written)
refuse() {
  local what=$1 words=$2 line status
  shift 2
  rm -rf "$work/out" && mkdir "$work/out"
  line=$("$quillet" make "$work/orig.bin" "$work/mod.bin" -o "$work/out/p.exe" --stub "$work/stub.exe" "$@" 2>&1)
  status=$?
  [ $status -eq 1 ] || fail "$what: status $status"
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "$what: more than one line: $line"
  [[ $line == *"$words"* ]] || fail "$what: [$line] does not say '$words'"
  [ -z "$(ls "$work/out")" ] || fail "$what: something was written"
  echo "ok: refused $what"
}
printf 'Привет\r\n' >"$work/utf8.txt"
printf '\xff\xfeH\x00i\x00' >"$work/utf16.txt"
printf 'text\x00more' >"$work/zero.txt"
printf '\xcf\xf0\xe8\xe2\xe5\xf2\r\n' >"$work/cp1251.txt"
old=$QUILLET_SOURCE_DIR/tests/fixtures/older_version.xm
silent=$QUILLET_SOURCE_DIR/tests/fixtures/no_sample.xm
refuse "UTF-8 text without its mark" "without its byte-order mark" --text "$work/utf8.txt"
refuse "UTF-16 text" "UTF-16" --text "$work/utf16.txt"
refuse "a text with a zero byte" "zero byte" --text "$work/zero.txt"
refuse "a module of an older layout" "0x0104" --music "$old"
refuse "a module without samples" "no sample" --music "$silent"
refuse "something that is no module" "not an XM module" --music "$work/info.txt"
refuse "a stub with the marker" "patch marker" --stub "$work/dist/mypatch.exe"
refuse "an output that is the original" "same file" -o "$work/orig.bin"
"$quillet" make "$work/orig.bin" "$work/mod.bin" -o "$work/out/p.exe" --stub "$work/stub.exe" --text "$work/cp1251.txt" \
  || fail "a Windows-1251 text is refused"
"$quillet" make "$work/orig.bin" "$work/mod.bin" -o "$work/out/q.exe" --stub "$work/stub.exe" --text "$work/utf8.txt" \
  --music "$old" --force 2>/dev/null || fail "--force does not take them"
[ -e "$work/out/q.txt" ] && [ -e "$work/out/q.xm" ] || fail "--force left the side files out"
echo "quillet make: all checks passed"
