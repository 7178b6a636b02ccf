#!/usr/bin/env bash
# quillet info from the command line: the key: value lines of a fixture module, the failures,
# and every shared song that loads (skipped without the shared modules).
set -euo pipefail
quillet=$QUILLET_BUILD_DIR/tools/quillet
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# 3 channels, 2 patterns (the order list uses pattern 4, so 5 slots), 2 instruments of which
# one has 2 samples, speed 5, BPM 140, Amiga table, and a name with a control byte.
song=$QUILLET_SOURCE_DIR/tests/fixtures/info_song.xm
"$quillet" info "$song" >"$work/out"
cat >"$work/want" <<'TXT'
title: Info test
tracker: 
channels: 3
song_length: 3
restart_position: 1
patterns: 5
instruments: 2
samples: 2
default_speed: 5
default_bpm: 140
frequency_table: amiga
duration: 11.516
TXT
diff -u "$work/want" "$work/out" || fail "info lines of the built module"

"$quillet" info --help | grep -q "frequency_table" || fail "--help"

# The length of one play ends after the last row has sounded (20 rows of 960 frames: 0.400 s,
# not the 0.380 s at which the last row starts); the tracker field is shown; a module of an
# older layout or without a sample still loads but says so in one warning line.
fixtures=$QUILLET_SOURCE_DIR/tests/fixtures
"$quillet" info "$fixtures/tracker_and_duration.xm" >"$work/out" 2>"$work/err"
grep -qx "duration: 0.400" "$work/out" || fail "duration: $(grep duration "$work/out")"
grep -qx "tracker: FastTracker v2.00" "$work/out" || fail "tracker: $(grep tracker "$work/out")"
[ ! -s "$work/err" ] || fail "a sound module gives no warning: $(cat "$work/err")"
for case in "no_sample.xm|no sample loaded: the module plays silent" \
            "older_version.xm|version field 0x0102, not 0x0104: an older layout, read as the current one, may play silent or wrong"; do
  name=${case%%|*} text=${case#*|}
  for command in info "render -o $work/x.wav"; do
    "$quillet" $command "$fixtures/$name" >/dev/null 2>"$work/err" || fail "$command $name failed"
    [ "$(cat "$work/err")" = "quillet: $fixtures/$name: warning: $text" ] || fail "$command $name: $(cat "$work/err")"
  done
done
set +e
"$quillet" info >/dev/null 2>&1; [ $? -eq 2 ] || fail "no argument is a usage error"
printf 'not a module at all' >"$work/bad.xm"
"$quillet" info "$work/bad.xm" >"$work/out" 2>"$work/err"; status=$?
set -e
[ $status -ne 0 ] || fail "a refused module must give a non-zero status"
[ ! -s "$work/out" ] || fail "nothing on standard output for a refused module"
[ "$(cat "$work/err")" = "quillet: $work/bad.xm: not a playable module" ] || fail "message: $(cat "$work/err")"

songs=$QUILLET_SHARED_DIR/modules/songs
[ -d "$songs" ] || { echo "no shared songs: skipped"; exit 0; }
for song in "$songs"/*.xm; do
  if "$quillet" info "$song" >"$work/out" 2>"$work/err"; then
    keys=$(cut -d: -f1 "$work/out" | tr '\n' ' ')
    [ "$keys" = "title tracker channels song_length restart_position patterns instruments samples default_speed default_bpm frequency_table duration " ] \
      || fail "$song: keys $keys"
  else
    grep -q "not a playable module" "$work/err" || fail "$song: $(cat "$work/err")"
    case $song in *grass_near_the_house.xm) ;; *) fail "$song does not load" ;; esac
  fi
done
if "$quillet" info "$songs/grass_near_the_house.xm" >/dev/null 2>&1; then fail "23 samples must not load"; fi
echo ok
