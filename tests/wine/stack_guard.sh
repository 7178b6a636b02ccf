#!/usr/bin/env bash
# The stack protector of the patch program's runtime: each run draws its own guard value (not
# the fixed one it starts with), a buffer overrun that reaches the guard ends the process with
# the status Windows gives an overwritten guard (0xC0000409) before the function returns into
# what it wrote, and a write that stays inside its buffer runs on.
set -uo pipefail
probe=${QUILLET_BUILD_DIR:?}/tests/wine/quillet-stack-guard-probe.exe
[ -f "$probe" ] || { echo "FAIL: no probe at $probe"; exit 1; }
export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d /tmp/quillet-guard.XXXXXX)
export WINEPREFIX
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

first=$(wine "$probe" guard | tr -d '\r')
second=$(wine "$probe" guard | tr -d '\r')
[[ $first =~ ^[0-9A-F]{8}$ ]] || fail "the probe printed [$first]"
[ "$first" != 2F6A9B3D ] || fail "the guard was never drawn"
[ "$first" != "$second" ] || fail "two runs drew the same guard $first"
echo "ok: guards $first and $second"

said=$(wine "$probe" overrun 16 | tr -d '\r')
[ "$said" == returned ] || fail "a write inside the buffer: [$said]"
said=$(wine "$probe" overrun 64 | tr -d '\r')
[ -z "$said" ] || fail "the overrun function returned: [$said]"
wine "$probe" overrun 64 >/dev/null
status=$?
# Wine passes the low byte of the exit status on.
if [ $status -eq $((0xC0000409 & 0xFF)) ]; then
  echo "ok: an overrun ends the process"
else
  fail "an overrun ends with status $status, not 0x09 (0xC0000409)"
fi
[ $failures -eq 0 ] && echo "stack guard: all checks passed"
exit $((failures > 0))
