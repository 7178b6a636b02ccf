# Sourced by the host tool's shell tests: the tool under test, a work folder, and checks.
# The native tool is $QUILLET_BUILD_DIR/tools/quillet. With QUILLET_WINE_TOOL set (the win32
# build's tests), `$quillet` runs that quillet.exe under Wine instead (in $WINEPREFIX, or in a
# prefix of its own made once), with the CR of its line ends taken out; `$quillet_raw` leaves
# its standard output as it is.
set -uo pipefail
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

# Builds OUT, a library (as tests/cli/apply_file_system.sh builds its own) that, preloaded into the tool, stops the process (SIGSTOP) right after
# its first write to the file whose path ends with $PAUSE_AFTER_WRITING, so that a test can
# act at a known point of an apply however fast it is; with $PAUSE_AT_RENAME (before or
# after), it stops at its first rename instead. Usage: cli_pause_library OUT
cli_pause_library() {
  local source
  source=$(mktemp "$cli_work/pause.XXXXXX.c") || return 1
  cat >"$source" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static int is_target(int fd) {
  char link[64], path[4096];
  const char* want = getenv("PAUSE_AFTER_WRITING");
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0 || !want) return 0;
  path[n] = 0;
  size_t w = strlen(want);
  return (size_t)n >= w && strcmp(path + n - w, want) == 0;
}
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) {
  if (!real_pwrite) real_pwrite = (ssize_t (*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
  ssize_t done = real_pwrite(fd, data, size, at);
  static int paused;
  if (!paused && is_target(fd)) {
    paused = 1;
    raise(SIGSTOP);
  }
  return done;
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t at) { return pwrite64(fd, data, size, at); }
/* PAUSE_AT_RENAME=before|after: stops just before, or just after, the first rename. */
static int (*real_rename)(const char*, const char*);
int rename(const char* from, const char* to) {
  if (!real_rename) real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const char* when = getenv("PAUSE_AT_RENAME");
  static int renamed;
  int first = when && !renamed++;
  if (first && strcmp(when, "before") == 0) raise(SIGSTOP);
  int result = real_rename(from, to);
  if (first && strcmp(when, "after") == 0) raise(SIGSTOP);
  return result;
}
C
  cc -shared -fPIC -O1 -o "$1" "$source" -ldl
  local status=$?
  rm -f "$source"
  return $status
}
