#!/usr/bin/env bash
# A patch program made by `quillet make` and signed afterwards, as an author with a
# code-signing certificate does it: made, its headers carry the checksum of the whole program;
# signed, the signature verifies (and fails once a byte of the patch changes), `quillet list`
# says the program is signed, and the host tool and the window patch the original right.
# (How the check of such a program refuses a wrong file or a damaged copy: window_signed_check.)
source "$(dirname "$0")/e2e.bash"
source "$(dirname "$0")/signing.bash"

"$src/scripts/check-pe" --stub "$tool/mypatch.exe" >"$work/check-pe.txt" ||
  fail "the made program's headers: $(grep FAIL "$work/check-pe.txt")"
echo "ok: the made program has the stub's hardened headers and its own checksum"

osslsigncode verify -CAfile "$work/author.crt" "$tool/signed.exe" >"$work/verify.txt" 2>&1 ||
  fail "osslsigncode verify: $(tail -3 "$work/verify.txt")"
grep -q "^Signature verification: ok" "$work/verify.txt" || fail "the signature does not verify"
osslsigncode verify -CAfile "$work/author.crt" "$tool/damaged.exe" >/dev/null 2>&1 &&
  fail "osslsigncode verifies the damaged program"
echo "ok: the signature verifies, and not once the patch is changed"

listing=$(host_tool list "$tool/signed.exe" | tr -d '\r') || fail "quillet list of the signed program"
table=$(python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read(); pe = struct.unpack_from("<I", d, 0x3C)[0]
print("%X, %d bytes" % struct.unpack_from("<II", d, pe + 24 + 96 + 8 * 4))' "$tool/signed.exe")
expect "list of the signed program" "signed	certificate table at $table" "$(tail -n 1 <<<"$listing")"
host_tool list "$tool/mypatch.exe" | grep -q '^signed' && fail "list says an unsigned program is signed"
echo "ok: list tells the signed program from the unsigned one"

cp "$tool/original.bin" "$tool/target.bin"
chmod 666 "$tool/target.bin"
host_tool apply "$tool/signed.exe" "$tool/target.bin" >/dev/null || fail "the host tool refuses the original"
cmp -s "$tool/target.bin" "$tool/modified.bin" || fail "the host tool did not patch the original right"
echo "ok: the host tool patches the original right"

cp "$tool/signed.exe" "$dl/mypatch.exe"
cp "$tool/original.bin" "$game/data.bin"
start_program "$dl" "$(winpath "$dl/mypatch.exe")" mypatch
choose "$game/data.bin"
drive click mypatch "Патчить!"
expect "done message" "Операция завершена!" "$(message)"
cmp -s "$game/data.bin" "$tool/modified.bin" || fail "the window did not patch the original right"
echo "ok: the window patches the original right"
leave
echo "signed patch program: all checks passed"
