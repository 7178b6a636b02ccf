# Shared set-up of the window's end-to-end tests (sourced, not run): an X server of the test's
# own, a Wine prefix of its own, a work folder, the test driver and small checks. Everything
# started here is stopped again on the way out, by its own process id or prefix.
set -uo pipefail

src=${QUILLET_SOURCE_DIR:?}
build=${QUILLET_BUILD_DIR:?}
stub=$build/ui/quillet-stub.exe
driver=$build/tests/wine/quillet-driver.exe
export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=${E2E_LANG:-ru_RU.UTF-8} LC_ALL=${E2E_LANG:-ru_RU.UTF-8}
# Bounds, not delays: every wait ends as soon as its condition holds. They are generous since
# a loaded 2-core machine running many Wine tests at once starts a program slowly.
step_timeout=150       # seconds for any one driver or tool run
program_timeout=400    # seconds for the whole life of one patch program
window_timeout=120     # seconds for a started program's window to appear
exit_timeout=120       # seconds for a program to end once it should

work=$(mktemp -d /tmp/quillet-e2e.XXXXXX)
chmod 755 "$work"
xvfb_pid=""
prefixes=()
programs=()
mounts=()

cleanup() {
  local pid prefix mount
  for pid in "${programs[@]}"; do kill "$pid" 2>/dev/null; done
  for prefix in "${prefixes[@]}"; do
    as_user "${prefix%%:*}" env WINEPREFIX="${prefix#*:}" wineserver -k >/dev/null 2>&1
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  for mount in "${mounts[@]}"; do umount "$mount" 2>/dev/null; done
  rm -rf "$work"
}

# A file system of its own at DIR that holds SIZE (for a full disk); false where this machine
# lets no file system be mounted (not root, or no right to mount in this sandbox).
small_disk() {  # DIR SIZE
  mkdir -p "$1"
  mount -t tmpfs -o "size=$2,mode=1777" tmpfs "$1" 2>/dev/null || return 1
  mounts+=("$1")
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP  # a test stopped from outside still cleans up

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect WHAT EXPECTED ACTUAL
expect() {
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
  echo "ok: $1"
}

# The value of KEY in the driver's key=value output.
field() {  # KEY TEXT
  printf '%s\n' "$2" | sed -n "s/^$1=//p" | head -n 1
}

# A Windows path for a Unix one (the Z: drive is the root).
winpath() {
  local path=${1//\//\\}
  printf 'Z:%s' "$path"
}

start_x() {
  local fd_file=$work/display
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac 3>"$fd_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  [ -s "$fd_file" ] || fail "the X server did not start"
  export DISPLAY=:$(head -n 1 "$fd_file")
}

# A fresh prefix for this test (owned by USER when given, run through runuser).
new_prefix() {  # [USER]
  local prefix=$work/prefix${1:+-$1}
  mkdir -p "$prefix"
  [ -n "${1:-}" ] && chown "$1" "$prefix"
  prefixes+=("${1:-}:$prefix")
  as_user "${1:-}" env WINEPREFIX="$prefix" timeout 300 wineboot -i >/dev/null 2>&1
  as_user "${1:-}" env WINEPREFIX="$prefix" timeout 300 wineserver -w
  export WINEPREFIX=$prefix
}

as_user() {  # USER COMMAND...
  local user=$1
  shift
  if [ -n "$user" ]; then
    runuser -u "$user" -- env HOME="$work/home-$user" DISPLAY="$DISPLAY" LANG="$LANG" LC_ALL="$LC_ALL" \
      WINEDEBUG="$WINEDEBUG" WINEARCH="$WINEARCH" WINEDLLOVERRIDES="$WINEDLLOVERRIDES" "$@"
  else
    "$@"
  fi
}

run_user=""  # the user the programs run as; empty: this one

# Starts the patch program EXE with DIR as its current directory; its exit code lands in
# $work/exit-NAME when it ends.
# With a fourth argument "nowait" it returns at once.
start_program() {  # DIR EXE NAME [nowait]
  rm -f "$work/exit-$3"
  (cd "$1" && as_user "$run_user" env WINEPREFIX="$WINEPREFIX" timeout "$program_timeout" wine "$2" >/dev/null 2>&1
   echo $? >"$work/exit-$3") &
  programs+=($!)
  [ "${4:-}" == nowait ] && return
  wait_window "$3"
}

# Waits until the window NAME shows; fails when the program ends first or time runs out.
wait_window() {  # NAME
  local deadline=$((SECONDS + window_timeout))
  while [ $SECONDS -lt $deadline ]; do
    drive wait "$1" 10000 >/dev/null && return
    [ -s "$work/exit-$1" ] && fail "the program '$1' ended with status $(cat "$work/exit-$1") before its window appeared"
  done
  fail "the window '$1' did not appear within $window_timeout s"
}

# Waits for the program NAME to end and prints its exit code.
exit_code() {  # NAME
  local deadline=$((SECONDS + exit_timeout))
  while [ $SECONDS -lt $deadline ]; do
    [ -s "$work/exit-$1" ] && { cat "$work/exit-$1"; return; }
    sleep 0.1
  done
  echo "still running"
}

drive() {
  as_user "$run_user" env WINEPREFIX="$WINEPREFIX" timeout "$step_timeout" wine "$driver" "$@"
}

# The host tool: the native one scripts/build leaves in out/bin, else the Windows one of this
# build tree (run as the test's user, on ASCII names in a folder of its own, since its
# arguments pass through the ANSI code page).
host=${QUILLET_HOST_TOOL:-$src/out/bin/quillet}
host_tool() {
  if [ -x "$host" ] && "$host" build --help >/dev/null 2>&1; then
    "$host" "$@"
    return
  fi
  local args=() a
  for a in "$@"; do
    [[ $a == /* ]] && a=$(winpath "$a")
    args+=("$a")
  done
  as_user "$run_user" env WINEPREFIX="$WINEPREFIX" timeout "$step_timeout" wine "$build/tools/quillet.exe" "${args[@]}"
}

# Builds the finished patch program OUT from IPS.
build_program() {  # IPS OUT
  mkdir -p "$work/tool"
  chmod 1777 "$work/tool"
  cp "$1" "$work/tool/patch.ips"
  host_tool build "$stub" "$work/tool/patch.ips" -o "$work/tool/built.exe" || fail "quillet build"
  mv "$work/tool/built.exe" "$2"
}

# Writes IPS into FILE with quillet apply.
apply_patch() {  # IPS FILE
  mkdir -p "$work/tool"
  chmod 1777 "$work/tool"
  cp "$1" "$work/tool/patch.ips"
  cp "$2" "$work/tool/target.bin"
  chmod 666 "$work/tool/target.bin"
  host_tool apply "$work/tool/patch.ips" "$work/tool/target.bin" >/dev/null || fail "quillet apply"
  mv "$work/tool/target.bin" "$2"
}

# Waits until the status line of the window NAME reads TEXT (a flow goes on for a moment
# after its dialog has closed); prints what it reads last.
wait_status() {  # NAME TEXT
  local label=""
  for _ in $(seq 600); do
    label=$(field label "$(drive state "$1")")
    [ "$label" == "$2" ] && break
    sleep 0.1
  done
  printf '%s' "$label"
}

# Runs the programs as an ordinary user when this runs as root (Wine run as root writes into
# read-only files and folders): makes the user and its home, sets run_user.
use_ordinary_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  local user=quillet-e2e
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
    fail "cannot make the user $user"
  mkdir -p "$work/home-$user"
  chown "$user" "$work/home-$user"
  run_user=$user
}

# The test patch's program DIR/NAME.exe, 64 random bytes in $work/original.bin and what
# `quillet apply` makes of them in $work/expected.bin.
make_program() {  # DIR NAME
  mkdir -p "$1"
  write_test_patch "$work/test.ips"
  build_program "$work/test.ips" "$1/$2.exe"
  head -c 64 /dev/urandom >"$work/original.bin"
  cp "$work/original.bin" "$work/expected.bin"
  apply_patch "$work/test.ips" "$work/expected.bin"
}

# A small IPS file: data records, a run record, a run of length 0 and a record past the
# end of a 64-byte target, so the target grows.
write_test_patch() {  # PATH
  python3 - "$1" <<'PY'
import struct, sys
records = [(2, b"ABC"), (10, None, 6, 0x5A), (20, None, 0, 0x11), (40, bytes(range(1, 17))), (70, b"END")]
out = bytearray(b"PATCH")
for record in records:
    out += struct.pack(">I", record[0])[1:]
    if record[1] is None:
        out += struct.pack(">HHB", 0, record[2], record[3])
    else:
        out += struct.pack(">H", len(record[1])) + record[1]
out += b"EOF"
open(sys.argv[1], "wb").write(out)
PY
}

# The plain case of a patch: the finished program $dl/mypatch.exe of the test patch, a 64-byte
# target $game/data.bin kept as it was in $work/original.bin, and what quillet apply makes of
# it in $work/expected.bin. The two folders are $work/dl and $work/game unless named.
make_patch_case() {  # [DL [GAME]]
  dl=${1:-$work/dl}
  game=${2:-$work/game}
  mkdir -p "$dl" "$game"
  write_test_patch "$work/test.ips"
  build_program "$work/test.ips" "$dl/mypatch.exe"
  head -c 64 /dev/urandom >"$game/data.bin"
  cp "$game/data.bin" "$work/original.bin"
  cp "$game/data.bin" "$work/expected.bin"
  apply_patch "$work/test.ips" "$work/expected.bin"
}

[ -f "$stub" ] || fail "no stub at $stub"
[ -f "$driver" ] || fail "no test driver at $driver"
