# Sourced by the host tool's shell tests: the tool under test, a work folder, and checks.
# The native tool is $QUILLET_BUILD_DIR/tools/quillet. With QUILLET_WINE_TOOL set (the win32
# build's tests), `$quillet` runs that quillet.exe under Wine instead (in $WINEPREFIX, or in a
# prefix of its own made once), with the CR of its line ends taken out; `$quillet_raw` leaves
# its standard output as it is.
set -uo pipefail
cli_source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cli_work=$(mktemp -d /tmp/quillet-cli.XXXXXX) || exit 1
chmod 755 "$cli_work"
cli_own_prefix=
cli_failures=0

cli_cleanup() {
  [ -n "$cli_own_prefix" ] && WINEPREFIX=$cli_own_prefix wineserver -k >/dev/null 2>&1
  rm -rf "$cli_work"
}
trap cli_cleanup EXIT

fail() { echo "FAIL: $*"; cli_failures=$((cli_failures + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: got [$1], want [$2]"; }

# The status of the test: 1 after any failure.
cli_finish() {
  [ $cli_failures -eq 0 ] && echo "$(basename "$0" .sh): all passed"
  exit $((cli_failures > 0))
}

if [ -n "${QUILLET_WINE_TOOL:-}" ]; then
  export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  if [ -z "${WINEPREFIX:-}" ]; then
    cli_own_prefix=$cli_work/wineprefix
    export WINEPREFIX=$cli_own_prefix
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  quillet=$cli_work/quillet
  cat >"$quillet" <<SH
#!/usr/bin/env bash
# quillet.exe under Wine, its output with Unix line ends.
out=\$(mktemp -d /tmp/quillet-cli-run.XXXXXX)
wine "\$QUILLET_WINE_TOOL" "\$@" >"\$out/stdout" 2>"\$out/stderr"
status=\$?
tr -d '\r' <"\$out/stdout"
tr -d '\r' <"\$out/stderr" >&2
rm -rf "\$out"
exit \$status
SH
  chmod +x "$quillet"
  # The same with its standard output as it is, byte for byte (render -o -).
  quillet_raw=$cli_work/quillet-raw
  printf '#!/usr/bin/env bash\nexec wine "$QUILLET_WINE_TOOL" "$@"\n' >"$quillet_raw"
  chmod +x "$quillet_raw"
  quillet_image=$QUILLET_WINE_TOOL
else
  quillet=$QUILLET_BUILD_DIR/tools/quillet
  quillet_raw=$quillet
  quillet_image=$quillet
fi

# check NAME STATUS LINE COMMAND-ARGS...: the tool ends with STATUS and prints exactly LINE on
# standard error (for status 2 only the first line counts; the synopsis follows it).
check() {
  local name=$1 want_status=$2 want_line=$3
  shift 3
  local err status=0
  err=$("$quillet" "$@" 2>&1 >/dev/null) || status=$?
  expect_eq "$status" "$want_status" "$name: status"
  [ "$want_status" = 2 ] && err=$(head -n 1 <<<"$err")
  expect_eq "$err" "$want_line" "$name: message"
}

# A file that stands for quillet-stub.exe: a 32-bit Windows program header, the stub's mark
# as the version resource stores it, ending in four zero bytes. Usage: cli_fake_stub OUT
# [machine] [mark].
cli_fake_stub() {
  python3 - "$@" <<'PY'
import struct, sys
out = sys.argv[1]
machine = int(sys.argv[2], 0) if len(sys.argv) > 2 else 0x14C
mark = sys.argv[3] if len(sys.argv) > 3 else "QuilletPatchStub"
dos = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40)
pe = b"PE\0\0" + struct.pack("<HH", machine, 1) + bytes(16)
body = mark.encode("utf-16-le") + b"\0\0" + b"stub code " * 20
open(out, "wb").write(dos + pe + body + bytes(4))
PY
}

# Waits up to 30 s until process PID is stopped (SIGSTOP, as the pausing library leaves it);
# fails when it ended or did not stop. Usage: cli_wait_stopped PID
cli_wait_stopped() {
  local state=""
  for _ in $(seq 1 600); do
    state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null || true)
    case $state in T*|"") break ;; esac
    sleep 0.05
  done
  [[ $state == T* ]]
}

# Builds OUT, the library of pause_after_write.c. Usage: cli_pause_library OUT
cli_pause_library() {
  cc -shared -fPIC -O1 -o "$1" "$cli_source_dir/pause_after_write.c" -ldl
}
