# Shared by the music tests: a PulseAudio server of our own with a null sink as its default
# sink, a recorder on that sink's monitor, an X server for the window, and the finished patch.
# Source it; every function cleans up through music_cleanup (set as the EXIT trap).

set -euo pipefail

music_root=${QUILLET_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
music_shared=${QUILLET_SHARED_DIR:-$music_root/../shared}
music_build=${QUILLET_BUILD_DIR:-$music_root/out/build/win32}
music_tool=$music_root/out/bin/quillet
music_work=$(mktemp -d /tmp/quillet-music.XXXXXX)
music_pulse_pid=""
music_parec_pid=""
music_xvfb_pid=""
music_own_prefix=""
export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

music_skip() { echo "SKIP: $*"; exit 0; }
music_fail() { echo "FAIL: $*"; exit 1; }

music_cleanup() {
  local status=$?
  [ -n "$music_parec_pid" ] && kill "$music_parec_pid" 2>/dev/null || true
  if [ -n "$music_own_prefix" ]; then
    WINEPREFIX=$music_own_prefix wineserver -k 2>/dev/null || true
  fi
  [ -n "$music_pulse_pid" ] && kill "$music_pulse_pid" 2>/dev/null || true
  [ -n "$music_xvfb_pid" ] && kill "$music_xvfb_pid" 2>/dev/null || true
  sleep 0.2
  [ -n "$music_own_prefix" ] && rm -rf "$music_own_prefix"
  rm -rf "$music_work"
  exit $status
}
trap music_cleanup EXIT

# The programs the tests need; skips when the build has not made them.
music_require_programs() {
  [ -x "$music_tool" ] || music_skip "no host tool at $music_tool (run scripts/build)"
  [ -f "$music_build/ui/quillet-stub.exe" ] || music_skip "no patch program stub in $music_build/ui"
  for program in pulseaudio parec Xvfb wine python3; do
    command -v $program >/dev/null || music_fail "$program is missing (scripts/install-deps)"
  done
}

# Starts PulseAudio with only a 48000 Hz s16le stereo null sink and the native protocol, in a
# runtime folder of its own; the environment then points every client at it.
music_start_pulse() {
  export HOME=$music_work/home XDG_RUNTIME_DIR=$music_work/runtime
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat > "$music_work/pulse.pa" <<PA
load-module module-null-sink sink_name=capture rate=48000 format=s16le channels=2
set-default-sink capture
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native
PA
  mkdir -p "$XDG_RUNTIME_DIR/pulse"
  pulseaudio -n -F "$music_work/pulse.pa" --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
    --log-target=file:"$music_work/pulse.log" --system=false --disallow-exit=yes \
    --resample-method=trivial
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || { cat "$music_work/pulse.log" >&2; music_fail "PulseAudio did not start"; }
  music_pulse_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
}

# Records the null sink's monitor into $1 (raw s16le stereo 48000 Hz) in the background.
music_start_recording() {
  parec --raw --format=s16le --rate=48000 --channels=2 --device=capture.monitor --latency-msec=20 > "$1" &
  music_parec_pid=$!
}

music_stop_recording() {
  [ -n "$music_parec_pid" ] || return 0
  kill "$music_parec_pid" 2>/dev/null || true
  wait "$music_parec_pid" 2>/dev/null || true
  music_parec_pid=""
}

# An X server for the window, on a display number it picks itself.
music_start_x() {
  local fd_file=$music_work/display
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" 2>"$music_work/xvfb.log" &
  music_xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.05
  done
  [ -s "$fd_file" ] || music_fail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$fd_file")
}

# A Wine prefix: the caller's when one is set (scripts/test makes one for the run), else our own.
music_wine_prefix() {
  if [ -z "${WINEPREFIX:-}" ]; then
    music_own_prefix=$music_work/prefix
    export WINEPREFIX=$music_own_prefix
    wineboot -i >/dev/null 2>&1 || true
  fi
}

# Makes the finished patch $1/$2.exe (the stub with a small IPS patch appended).
music_make_patch() {
  local folder=$1 base=$2
  mkdir -p "$folder"
  printf 'PATCH\x00\x00\x10\x00\x02ABEOF' > "$music_work/music.ips"
  "$music_tool" build "$music_build/ui/quillet-stub.exe" "$music_work/music.ips" -o "$folder/$base.exe" >/dev/null
}

# The window of the patch program whose caption is $1, once it shows (empty when it does not).
music_find_window() {
  local id=""
  for _ in $(seq 150); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}

# Asks the window $1 to close the way a user does, with Alt+F4.
music_close_window() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
}
