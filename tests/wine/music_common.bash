# Shared by the music tests: a PulseAudio server of our own with a null sink as its default
# sink, a recorder on that sink's monitor, an X server for the window, and the finished patch.
# Source it; every function cleans up through music_cleanup (set as the EXIT trap).

set -euo pipefail

music_root=${QUILLET_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
music_shared=${QUILLET_SHARED_DIR:-$music_root/../shared}
music_build=${QUILLET_BUILD_DIR:-$music_root/out/build/win32}
music_tool=${QUILLET_TOOL:-$music_root/out/bin/quillet}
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
  [ -n "${MUSIC_KEEP:-}" ] && echo "kept $music_work" || rm -rf "$music_work"
  exit $status
}
trap music_cleanup EXIT

# The programs the tests need; skips when the build has not made them.
music_require_programs() {
  [ -x "$music_tool" ] || music_skip "no host tool at $music_tool (run scripts/build)"
  [ -f "$music_build/ui/quillet-stub.exe" ] || music_skip "no patch program stub in $music_build/ui"
  [ -f "$music_build/tests/wine/quillet-driver.exe" ] || music_skip "no test driver in $music_build/tests/wine"
  for program in pulseaudio parec pactl Xvfb wine /usr/bin/python3; do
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
    --log-target=file:"$music_work/pulse.log" --log-level=${MUSIC_PULSE_LOG_LEVEL:-notice} --system=false --disallow-exit=yes \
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
  parec --raw --format=s16le --rate=48000 --channels=2 --device=capture.monitor > "$1" &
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

# A Wine prefix of the test's own: windows of programs in a shared prefix would meet on one
# desktop and one X server. MUSIC_WINEPREFIX names a prefix to reuse instead (while developing).
music_wine_prefix() {
  if [ -n "${MUSIC_WINEPREFIX:-}" ]; then
    export WINEPREFIX=$MUSIC_WINEPREFIX
    return
  fi
  music_own_prefix=$music_work/prefix
  export WINEPREFIX=$music_own_prefix
  timeout 300 wineboot -i >/dev/null 2>&1 || true
  timeout 300 wineserver -w || true
}

# Makes the finished patch $1/$2.exe (the stub with a small IPS patch appended).
music_make_patch() {
  local folder=$1 base=$2
  mkdir -p "$folder"
  printf 'PATCH\x00\x00\x10\x00\x02ABEOF' > "$music_work/music.ips"
  if ! "$music_tool" build "$music_build/ui/quillet-stub.exe" "$music_work/music.ips" -o "$folder/$base.exe" >/dev/null 2>&1; then
    cat "$music_build/ui/quillet-stub.exe" "$music_work/music.ips" > "$folder/$base.exe"
  fi
}

# Runs the window helper's driver (quillet-driver.exe) with the arguments given.
music_driver() {
  timeout 150 wine "$music_build/tests/wine/quillet-driver.exe" "$@"
}

# Waits until the window $1 of the program with process id $2 shows. The bound is generous:
# with many Wine tests at once on a small machine a program's first window can take long; the
# wait ends as soon as it shows, or at once when the program has ended.
music_wait_window() {
  local deadline=$((SECONDS + ${MUSIC_WINDOW_TIMEOUT:-120}))
  while [ $SECONDS -lt $deadline ]; do
    music_driver wait "$1" 10000 >/dev/null && return 0
    kill -0 "$2" 2>/dev/null || return 1
  done
  return 1
}

music_now() { date +%s.%N; }

# Seconds from the first to the last non-silent frame of the capture $1 so far.
music_sound_seconds() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
import numpy as np
data = np.fromfile(sys.argv[1], dtype='<i4')
sound = np.nonzero(data)[0]
print(0 if len(sound) == 0 else (sound[-1] + 1 - sound[0]) / 48000)
PY
}

# Runs the finished patch $music_work/dl/$music_base.exe from its folder with the side file
# already in place, records the sound from before its start until after its end, and closes
# its window: after $1 seconds of sound (with "silent" as $2: $1 seconds after it showed).
# Leaves: $music_capture, $music_exit (the program's exit status), $music_sound_at_close (the
# seconds of sound recorded when the close was asked) and $music_closing (the seconds from the
# close request to the program's end).
music_run_patch() {
  local sound_wanted=$1 folder=$music_work/dl
  music_capture=$music_work/capture.raw
  music_start_recording "$music_capture"
  (cd "$folder" && PULSE_LATENCY_MSEC=${MUSIC_PULSE_LATENCY:-100} wine "$music_base.exe" >"$music_work/program.log" 2>&1; echo $? >"$music_work/program.status") &
  local program=$!
  music_wait_window "$music_base" $program || {
    kill $program 2>/dev/null
    music_fail "the window did not show ($(cat "$music_work/program.status" 2>/dev/null || echo "still running"))"
  }
  local shown
  shown=$(music_now)
  [ -n "${music_while_open:-}" ] && $music_while_open
  if [ "${2:-}" = silent ]; then
    sleep "$sound_wanted"
  else
    local bytes_wanted
    bytes_wanted=$(awk -v w="$sound_wanted" 'BEGIN { printf "%d", w * 192000 }')
    while awk -v n="$(music_now)" -v s="$shown" -v w="$sound_wanted" 'BEGIN { exit !(n - s < w + 60) }'; do
      # Only a capture of that length can hold that much sound; reading its size is cheap.
      if [ "$(stat -c %s "$music_capture")" -ge "$bytes_wanted" ]; then
        awk -v have="$(music_sound_seconds "$music_capture")" -v w="$sound_wanted" \
          'BEGIN { exit !(have >= w) }' && break
        sleep 0.5
      else
        sleep 0.2
      fi
    done  # without enough sound in time, the comparison tells
  fi
  music_sound_at_close=$(music_sound_seconds "$music_capture")
  local close_asked
  close_asked=$(music_now)
  music_driver close "$music_base" >/dev/null || true
  local waited=0
  while kill -0 $program 2>/dev/null && [ $waited -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  music_closing=$(awk -v n="$(music_now)" -v c="$close_asked" 'BEGIN { print n - c }')
  kill -0 $program 2>/dev/null && music_fail "the program did not end within 60 s of the close"
  wait $program || true
  sleep 0.5
  music_stop_recording
  music_exit=$(cat "$music_work/program.status")
}

# The whole test of a module that plays: render it, run the patch with it beside, compare.
music_play_module_test() {
  local module=$1
  music_require_programs
  music_start_pulse
  music_start_x
  music_wine_prefix
  music_base=music_$(basename "$0" .sh)_$$
  music_make_patch "$music_work/dl" "$music_base"
  cp "$module" "$music_work/dl/$music_base.xm"
  "$music_tool" render "$module" -o "$music_work/render.wav" --seconds 60 --loop -1 >/dev/null  # loops as the window does
  local attempt
  for attempt in 1 2; do
    music_play_module_once && return 0
    [ $? = 3 ] || music_fail "the sound is not the render"
    echo "recording again"
  done
  music_fail "the sound system dropped audio in both recordings"
}

# One run of the patch with the module beside it; the status of music_compare.py.
music_play_module_once() {
  # 20 s of sound before the close: 2 skipped, at least 8 compared without a drop by the sound
  # system, and room for such a drop.
  music_run_patch 20
  local sound_at_end
  sound_at_end=$(music_sound_seconds "$music_capture")
  echo "close asked after ${music_sound_at_close} s of sound; the program ended ${music_closing} s later," \
    "after ${sound_at_end} s of sound"
  [ "$music_exit" = 0 ] || music_fail "the program ended with status $music_exit"
  # The music goes on while the window fades out: the sound recorded after the close request
  # covers most of the time the fade took (less the sound system's latency), and it is still
  # the render up to the last moments of the stream.
  awk -v a="$music_sound_at_close" -v e="$sound_at_end" -v c="$music_closing" \
    'BEGIN { exit !(e - a >= c - 0.5) }' || music_fail "the music stopped while the window faded"
  /usr/bin/python3 "$music_root/tests/wine/music_compare.py" "$music_capture" "$music_work/render.wav" \
    --skip 2 --seconds 8 --to-end-but 0.3
}
