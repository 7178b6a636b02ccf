#!/usr/bin/env bash
# quillet play on Linux: through ALSA into a PulseAudio null sink of our own, the sound is the
# render frame for frame; Ctrl-C stops it cleanly; a play-once song ends by itself; without a
# sound device it says so in one line and fails.
source "$QUILLET_SOURCE_DIR/tests/wine/music_common.bash"
quillet=$QUILLET_BUILD_DIR/tools/quillet
demo=$QUILLET_SOURCE_DIR/tools/demo/demo.xm

"$quillet" play --help | grep -q -- '--once' || music_fail "--help"
set +e
"$quillet" play 2>/dev/null; [ $? -eq 2 ] || music_fail "no module is a usage error"
"$quillet" play "$demo" "$demo" 2>/dev/null; [ $? -eq 2 ] || music_fail "two modules are a usage error"
[ "$("$quillet" play "$music_work/none.xm" 2>&1)" = "quillet: $music_work/none.xm: No such file or directory" ] ||
  music_fail "a missing module is not named with the reason"
# No ALSA configuration, so no default device.
: >"$music_work/no-devices.conf"
ALSA_CONFIG_PATH=$music_work/no-devices.conf "$quillet" play "$demo" >"$music_work/out" 2>"$music_work/err"
status=$?
set -e
[ $status -eq 1 ] || music_fail "no sound device: status $status"
[ "$(wc -l <"$music_work/err")" -eq 1 ] && grep -q 'no sound device' "$music_work/err" ||
  music_fail "no sound device: not one line: $(cat "$music_work/err")"
echo "ok: without a sound device: $(cat "$music_work/err")"

music_start_pulse
printf 'not a module at all' >"$music_work/bad.xm"
set +e
"$quillet" play "$music_work/bad.xm" 2>/dev/null; [ $? -eq 1 ] || music_fail "a module the loader refuses"
set -e

# The demo for some seconds, then Ctrl-C.
"$quillet" render "$demo" -o "$music_work/render.wav" --seconds 30 >/dev/null
music_start_recording "$music_work/capture.raw"
"$quillet" play "$demo" >"$music_work/play.out" 2>&1 &
player=$!
for _ in $(seq 200); do
  awk -v s="$(music_sound_seconds "$music_work/capture.raw")" 'BEGIN { exit !(s >= 7) }' && break
  sleep 0.1
done
kill -INT $player
status=0
wait $player || status=$?
sleep 0.3
music_stop_recording
[ $status -eq 0 ] || music_fail "Ctrl-C: status $status: $(cat "$music_work/play.out")"
head -n1 "$music_work/play.out" | grep -qx 'Quillet demo' || music_fail "no title: $(head -c 200 "$music_work/play.out")"
tr '\r' '\n' <"$music_work/play.out" | grep -Eq '^ +0:0[4-9]\.[0-9]  L [#.]+ +[0-9]+  R [#.]+ +[0-9]+' ||
  music_fail "no line with play time and levels: $(tail -c 300 "$music_work/play.out")"
echo "ok: title and status line"
/usr/bin/python3 "$QUILLET_SOURCE_DIR/tests/wine/music_compare.py" "$music_work/capture.raw" \
  "$music_work/render.wav" --skip 2 --seconds 4 || music_fail "the sound is not the render"

# A play-once song of 20 empty rows at 20 ms a row ends by itself.
short=$QUILLET_SOURCE_DIR/tests/fixtures/short_empty_rows.xm
for options in "" "--once"; do
  # shellcheck disable=SC2086
  timeout 20 "$quillet" play "$short" $options >"$music_work/once.out" 2>&1 ||
    music_fail "play $options did not end by itself: $(cat "$music_work/once.out")"
done
echo "ok: once by default, ends by itself"
# --loop goes on until Ctrl-C.
"$quillet" play "$short" --loop -q >"$music_work/loop.out" 2>/dev/null &
player=$!
sleep 3
kill -0 $player 2>/dev/null || music_fail "play --loop ended by itself: $(cat "$music_work/loop.out")"
kill -INT $player
wait $player || music_fail "play --loop: Ctrl-C status $?"
[ ! -s "$music_work/loop.out" ] || music_fail "play -q printed: $(cat "$music_work/loop.out")"
echo "ok: --loop until Ctrl-C, -q quiet"
