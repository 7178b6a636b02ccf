#!/usr/bin/env bash
# The host tool at the edges people reach: inputs that are no regular file, a standard output
# that cannot be written, `-o -` for every command, `quillet help`, a failed make that leaves
# nothing behind, the warnings of make and apply (side files left from before, identical
# inputs, a truncation length), the text stored as UTF-8 with its mark and refused when the
# window cannot show it, and a wrong file refused by its size without being read through.
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
cd "$cli_work" || exit 1

cli_fake_stub stub.exe
head -c 3000 /dev/urandom >orig.bin
cp orig.bin mod.bin
printf 'NEW' | dd of=mod.bin bs=1 seek=100 conv=notrunc 2>/dev/null
"$quillet" diff orig.bin mod.bin -o p.ips || fail "diff"

# stderr_of COMMAND-ARGS...: what the tool printed on standard error in $err, its status in
# $status.
stderr_of() {
  err=$("$quillet" "$@" 2>&1 >/dev/null)
  status=$?
}

# Inputs that read as empty or endless are refused, and nothing is written.
mkfifo pipe
irregular="not a regular file"
for input in /dev/null /dev/zero pipe; do
  check "diff with $input as original" 1 "quillet: $input: $irregular" diff "$input" mod.bin -o x.ips
  check "diff with $input as modified" 1 "quillet: $input: $irregular" diff orig.bin "$input" -o x.ips
  check "make with $input as original" 1 "quillet: $input: $irregular" \
    make "$input" mod.bin -o x.exe --stub stub.exe
done
err=$("$quillet" diff <(cat orig.bin) mod.bin -o x.ips 2>&1) && fail "diff of a process substitution succeeded"
[[ $err == "quillet: /dev/fd/"*": $irregular" ]] || fail "diff of a process substitution: [$err]"
check "make with a pipe as text" 1 "quillet: pipe: $irregular" make orig.bin mod.bin -o x.exe --stub stub.exe \
  --text pipe
[ ! -e x.ips ] && [ ! -e x.exe ] || fail "an output was written for an irregular input"
ln -s orig.bin orig-link.bin
"$quillet" diff orig-link.bin mod.bin -o linked.ips || fail "a link to a regular file is an input"
cmp -s linked.ips p.ips || fail "diff through a link differs"

# A standard output that cannot be written fails the command with a line saying so.
full="quillet: standard output: $(python3 -c 'import os; print(os.strerror(28))')"
for args in "list p.ips" "list --check p.ips" "--help" "--version" "help" "help list" "list --help" \
  "info $QUILLET_SOURCE_DIR/tools/demo/demo.xm"; do
  # shellcheck disable=SC2086 # the words of $args are the arguments
  err=$("$quillet" $args 2>&1 >/dev/full)
  status=$?
  expect_eq "$status" 1 "quillet $args >/dev/full: status"
  expect_eq "$err" "$full" "quillet $args >/dev/full: message"
done
"$quillet" list p.ips >/dev/null || fail "list to an ordinary output"

# `-o -` is standard output for apply too; make refuses it, its side files need the name.
"$quillet" apply p.ips orig.bin -o - >stdout.bin || fail "apply -o -"
cmp -s stdout.bin mod.bin || fail "apply -o - wrote other bytes than the patched file"
[ ! -e ./- ] || fail "apply -o - wrote a file named -"
err=$("$quillet" apply p.ips orig.bin -o - 2>&1 >/dev/full)
expect_eq "$?" 1 "apply -o - >/dev/full: status"
[[ $err == "quillet: -: "* ]] || fail "apply -o - >/dev/full: [$err]"
stderr_of make orig.bin mod.bin -o - --stub stub.exe
expect_eq "$status" 2 "make -o -: status"
expect_eq "$(head -n 1 <<<"$err")" \
  "quillet: make: -o - gives the program no name for its side files (mypatch.txt, mypatch.xm); name the program" \
  "make -o -: message"

# quillet help, quillet help COMMAND: as the options give them.
expect_eq "$("$quillet" help)" "$("$quillet" --help)" "help"
for command in apply list diff make build info render play recover; do
  expect_eq "$("$quillet" help "$command")" "$("$quillet" "$command" --help)" "help $command"
done
"$quillet" --help | grep -q "^  help \[COMMAND\]" || fail "--help does not name the help command"
check "help of an unknown command" 2 "quillet: frob: unknown command" help frob

# A failed make leaves none of its outputs.
printf 'text\r\n' >info.txt
mkdir taken.txt
check "make beside a folder NAME.txt" 1 "quillet: taken.txt: Is a directory" \
  make orig.bin mod.bin -o taken.exe --stub stub.exe --text info.txt
mkdir taken2.xm
check "make beside a folder NAME.xm" 1 "quillet: taken2.xm: Is a directory" \
  make orig.bin mod.bin -o taken2.exe --stub stub.exe --text info.txt --music "$QUILLET_SOURCE_DIR/tools/demo/demo.xm"
[ ! -e taken.exe ] && [ ! -e taken2.exe ] && [ ! -e taken2.txt ] || fail "a failed make left an output"
# A side file cut short by a file-size limit that the program itself stayed below: the
# program written before it goes too.
head -c 20000 /dev/zero | tr '\0' 't' >long.txt
err=$( (trap '' XFSZ; ulimit -f 8; exec "$quillet" make orig.bin mod.bin -o limited.exe --stub stub.exe \
  --text long.txt) 2>&1 ) && fail "make past a file-size limit succeeded"
expect_eq "$err" "quillet: limited.txt: $(python3 -c 'import errno, os; print(os.strerror(errno.EFBIG))')" \
  "make past a file-size limit"
[ ! -e limited.exe ] && [ ! -e limited.txt ] || fail "a make cut short by a file-size limit left an output"

# Side files not asked for but already there: the program will find them.
mkdir old
printf 'old text' >old/p.txt
cp "$QUILLET_SOURCE_DIR/tools/demo/demo.xm" old/p.xm
stderr_of make orig.bin mod.bin -o old/p.exe --stub stub.exe
expect_eq "$status" 0 "make beside older side files: status"
expect_eq "$err" "quillet: old/p.txt: warning: is already there; the program will show it (--text FILE replaces it)
quillet: old/p.xm: warning: is already there; the program will play it (--music FILE replaces it)" \
  "make beside older side files: warnings"
stderr_of make orig.bin mod.bin -o old/p.exe --stub stub.exe --text info.txt --music old/p.xm
expect_eq "$err" "" "make that names its side files: no warning"

# Identical inputs make a patch that does nothing: a warning, as the command still succeeds.
stderr_of diff orig.bin orig.bin -o same.ips
expect_eq "$status" 0 "diff of identical files: status"
expect_eq "$err" "quillet: orig.bin: warning: is identical to orig.bin; the patch changes nothing" "diff identical"
stderr_of make orig.bin ./orig.bin -o same.exe --stub stub.exe
expect_eq "$err" "quillet: ./orig.bin: warning: is identical to orig.bin; the patch changes nothing" "make identical"
stderr_of diff orig.bin mod.bin -o differs.ips
expect_eq "$err" "" "diff of different files: no warning"

# Every text is stored as UTF-8 with its byte-order mark: Windows-1251 converted, ASCII
# marked, UTF-8 with the mark as it came.
mkdir texts
printf '\xcf\xf0\xe8\xe2\xe5\xf2, \xb8\xe6 \xb9 \x85\r\n' >texts/cp1251.txt
printf '\xef\xbb\xbf\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd1\x91\xd0\xb6 \xe2\x84\x96 \xe2\x80\xa6\r\n' >texts/cp1251.want
printf 'plain\n' >texts/ascii.txt
printf '\xef\xbb\xbfplain\n' >texts/ascii.want
cp texts/cp1251.want texts/utf8.txt
cp texts/utf8.txt texts/utf8.want
# Every character of the code page, as Python's codec reads it.
python3 - <<'PY'
page = bytes(b for b in range(1, 256) if b != 0x98)
open("texts/page.txt", "wb").write(page)
open("texts/page.want", "wb").write(b"\xef\xbb\xbf" + page.decode("cp1251").encode("utf-8"))
PY
for name in cp1251 ascii utf8 page; do
  cp "texts/$name.txt" "texts/$name.orig"
  "$quillet" make orig.bin mod.bin -o "texts/out-$name.exe" --stub stub.exe --text "texts/$name.txt" ||
    fail "make with a $name text"
  cmp -s "texts/out-$name.txt" "texts/$name.want" || fail "$name: the stored text is not UTF-8 with its mark"
  cmp -s "texts/$name.txt" "texts/$name.orig" || fail "$name: the text given was changed"
done

# A text the window cannot show whole is refused with its size, and nothing is written.
python3 -c "import sys; sys.stdout.buffer.write(b'x' * (64 * 1048576 - 3))" >texts/largest.txt
"$quillet" make orig.bin mod.bin -o texts/largest.exe --stub stub.exe --text texts/largest.txt ||
  fail "the largest text the window shows is refused"
printf 'y' >>texts/largest.txt
check "a text too large" 1 \
  "quillet: texts/largest.txt: is 67108865 bytes in UTF-8; the window shows a text of at most 67108864 bytes" \
  make orig.bin mod.bin -o texts/huge.exe --stub stub.exe --text texts/largest.txt
python3 -c "import sys; sys.stdout.buffer.write(b'\xe0' * (33 * 1048576))" >texts/grows.txt
check "a Windows-1251 text too large once in UTF-8" 1 \
  "quillet: texts/grows.txt: is 69206019 bytes in UTF-8; the window shows a text of at most 67108864 bytes" \
  make orig.bin mod.bin -o texts/huge.exe --stub stub.exe --text texts/grows.txt
[ ! -e texts/huge.exe ] && [ ! -e texts/huge.txt ] || fail "a refused text left an output"

# A truncation length after the end marker is ignored, with a warning.
(cat p.ips; printf '\x00\x01\x00') >cut-to.ips
cp orig.bin t.bin
stderr_of apply cut-to.ips t.bin
expect_eq "$status" 0 "apply with a truncation length: status"
expect_eq "$err" \
  "quillet: cut-to.ips: warning: carries a truncation length after its end marker; it is ignored (a patch never shortens a file)" \
  "apply with a truncation length: warning"
cmp -s t.bin mod.bin || fail "a truncation length changed the result"
cp orig.bin t.bin
stderr_of apply p.ips t.bin
expect_eq "$err" "" "apply without a truncation length: no warning"

# The backup has an option of its own for replacing it; --force never does.
cp orig.bin b.bin
"$quillet" apply p.ips b.bin --backup || fail "apply --backup"
cp mod.bin b.bin
printf 'changed' >>b.bin
check "--backup --force keeps the backup" 1 \
  "quillet: b.bin_backup: a backup is already there and is kept; --replace-backup replaces it" \
  apply p.ips b.bin --backup --force
cmp -s b.bin_backup orig.bin || fail "--force replaced the backup"
"$quillet" apply p.ips b.bin --replace-backup --force || fail "apply --replace-backup"
cmp -s b.bin_backup <(cat mod.bin; printf 'changed') || fail "--replace-backup did not replace the backup"
check "-o with --replace-backup" 2 "quillet: apply: -o leaves TARGET as it is; it needs no backup" \
  apply p.ips orig.bin -o x.bin --replace-backup

# A file of neither size the check names is refused without being read through.
"$quillet" make orig.bin mod.bin -o sized.exe --stub stub.exe 2>/dev/null || fail "make sized.exe"
truncate -s 64M large.bin
if strace -o /dev/null true 2>/dev/null; then
  ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat,read,pread64 -o trace.log \
    "$quillet" apply sized.exe large.bin 2>err.txt
  expect_eq "$?" 1 "a large wrong file: status"
  expect_eq "$(cat err.txt)" \
    "quillet: large.bin: not the file this patch was made for (its size or CRC-32 differs); left alone (--force applies anyway)" \
    "a large wrong file: message"
  read_bytes=$(awk '/^[0-9]+ +openat\(.*large\.bin/ { match($0, /= [0-9]+$/); fd = substr($0, RSTART + 2) }
    fd != "" && ($2 ~ "^read\\(" fd "," || $2 ~ "^pread64\\(" fd ",") { match($0, /= [0-9]+$/); n += substr($0, RSTART + 2) }
    END { print n + 0 }' trace.log)
  [ "$read_bytes" -lt 1048576 ] || fail "a wrong file of another size was read: $read_bytes bytes"
else
  echo "edges_cli: the read count of a large wrong file: skipped (strace cannot trace here)"
fi

cli_finish
