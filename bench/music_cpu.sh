#!/usr/bin/env bash
# Measures the CPU time the patch program takes while it plays the 22-channel
# xyce-dans_la_rue.xm under Wine, over 10 seconds, as a share of one core. A measurement to
# report, not a test: it prints the figure and fails only when it cannot measure.
#
# usage: bench/music_cpu.sh [SONG.xm]
# Environment as for the music tests (QUILLET_BUILD_DIR: a win32 build tree, QUILLET_TOOL: the
# host tool, WINEPREFIX: a prefix to use).
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLET_SOURCE_DIR=${QUILLET_SOURCE_DIR:-$root}
source "$root/tests/wine/music_common.bash"
song=${1:-$music_shared/modules/songs/xyce-dans_la_rue.xm}
[ -f "$song" ] || music_skip "no $song"
music_require_programs
music_start_pulse
music_start_x
music_wine_prefix
music_base=music_cpu_$$
music_make_patch "$music_work/dl" "$music_base"
cp "$song" "$music_work/dl/$music_base.xm"

ticks=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

measure() {
  sleep 3  # past the load and the start of the stream
  # The Windows process is the one whose command line names the program first; the `wine`
  # command that started it has its own line.
  local pid="" candidate
  for candidate in $(pgrep -f "$music_base.exe" || true); do
    tr '\0' ' ' < "/proc/$candidate/cmdline" | grep -q "^[^ ]*$music_base.exe" && pid=$candidate
  done
  [ -n "$pid" ] || music_fail "the program's process was not found"
  echo "measuring: $(tr '\0' ' ' < "/proc/$pid/cmdline")" >&2
  local t0 c0 t1 c1
  t0=$(music_now); c0=$(cpu_ticks "$pid")
  sleep 10
  t1=$(music_now); c1=$(cpu_ticks "$pid")
  awk -v c=$((c1 - c0)) -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v song="$(basename "$song")" \
    'BEGIN { wall = t1 - t0;
             printf "%s under Wine: the patch program used %.1f%% of one core over %.1f s\n", song, 100 * c / hz / wall, wall }' >&2
}
music_while_open=measure
music_run_patch 0 silent 2>&1
