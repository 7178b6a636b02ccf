#!/usr/bin/env bash
# The check of a patch program signed after `quillet make`: the certificate table its security
# directory names is the one thing allowed after its check block, so the program still
# refuses a wrong file, and a copy with one byte of its patch changed after signing is refused
# as damaged; the host tool and the window both, and neither writes anything.
source "$(dirname "$0")/e2e.bash"
source "$(dirname "$0")/signing.bash"

head -c 150000 /dev/urandom >"$work/wrong.bin"
cp "$work/wrong.bin" "$tool/wrong.bin"
chmod 666 "$tool/wrong.bin"
host_tool apply "$tool/signed.exe" "$tool/wrong.bin" >/dev/null 2>&1
expect "host tool status for a wrong file" 1 "$?"
cmp -s "$tool/wrong.bin" "$work/wrong.bin" || fail "the host tool changed the wrong file"
cp "$tool/original.bin" "$tool/target.bin"
chmod 666 "$tool/target.bin"
host_tool apply "$tool/damaged.exe" "$tool/target.bin" >/dev/null 2>&1
expect "host tool status for the damaged program" 1 "$?"
cmp -s "$tool/target.bin" "$tool/original.bin" || fail "the host tool wrote through the damaged program"
echo "ok: host tool: a wrong file and the damaged program refused"

cp "$tool/signed.exe" "$dl/mypatch.exe"
cp "$work/wrong.bin" "$game/other.bin"
start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
choose "$game/other.bin"
drive click mypatch "Патчить!"
expect "the window refuses a wrong file" "Файл other.bin не подходит для этого патча." "$(message)"
cmp -s "$game/other.bin" "$work/wrong.bin" || fail "the window changed the wrong file"
leave

cp "$tool/damaged.exe" "$dl/mypatch.exe"
cp "$tool/original.bin" "$game/data.bin"
start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
choose "$game/data.bin"
expect "the window refuses the damaged program" "Программа патча повреждена. Скачайте её заново." "$(message)"
cmp -s "$game/data.bin" "$tool/original.bin" || fail "the damaged program wrote into the original"
leave
echo "ok: window: a wrong file and the damaged program refused"
echo "check of a signed patch program: all checks passed"
