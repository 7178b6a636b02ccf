# Shared set-up of the signing tests (sourced after e2e.bash, not run): a patch program made
# by `quillet make` from two files in $tool, signed as an author does it (osslsigncode with a
# throw-away certificate made by openssl), and a copy with one byte of its patch changed after
# signing.
#   $tool/original.bin, $tool/modified.bin   the pair the program was made from
#   $tool/mypatch.exe                        the made program, unsigned
#   $tool/signed.exe                         signed; $work/author.crt verifies it
#   $tool/damaged.exe                        signed, then the first byte of its patch's data changed
# Also `message`, `choose FILE` and `leave` for the window of the program named mypatch.
for need in openssl osslsigncode; do
  command -v "$need" >/dev/null || fail "no $need (scripts/install-deps installs it)"
done

start_x
new_prefix

dl="$work/dl"
game="$work/game"
tool="$work/tool"
mkdir -p "$dl" "$game" "$tool"
chmod 1777 "$tool"
head -c 150000 /dev/urandom >"$tool/original.bin"
cp "$tool/original.bin" "$tool/modified.bin"
for at in 10 5000 120000; do
  printf 'signed' | dd of="$tool/modified.bin" bs=1 seek=$at conv=notrunc 2>/dev/null
done
cp "$stub" "$tool/stub.exe"
host_tool make "$tool/original.bin" "$tool/modified.bin" -o "$tool/mypatch.exe" --stub "$tool/stub.exe" ||
  fail "quillet make"
# The author's step, as the README shows it.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillet test author" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/author.key" -out "$work/author.crt" 2>/dev/null ||
  fail "openssl could not make the certificate"
osslsigncode sign -certs "$work/author.crt" -key "$work/author.key" -n "mypatch" \
  -in "$tool/mypatch.exe" -out "$tool/signed.exe" >/dev/null || fail "osslsigncode sign"
# One byte of the patch itself changed after signing: the first data byte of its first record.
stub_size=$(stat -c %s "$stub")
cp "$tool/signed.exe" "$tool/damaged.exe"
python3 - "$tool/damaged.exe" $((stub_size + 5 + 5)) <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2]))
    byte = f.read(1)[0]
    f.seek(int(sys.argv[2]))
    f.write(bytes([byte ^ 0xFF]))
PY

message() {
  local box
  box=$(drive message mypatch) || fail "no message box"
  field text "$box"
}
choose() {  # FILE
  drive click mypatch "Выбрать файл"
  drive choose mypatch "$(winpath "$1")" >/dev/null || fail "could not choose $1"
}
leave() {
  drive fade-out mypatch >/dev/null
  expect "exit code" "0" "$(exit_code mypatch)"
}
