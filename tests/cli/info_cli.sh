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
channels: 3
song_length: 3
restart_position: 1
patterns: 5
instruments: 2
samples: 2
default_speed: 5
default_bpm: 140
frequency_table: amiga
TXT
diff -u "$work/want" "$work/out" || fail "info lines of the built module"

"$quillet" info --help | grep -q "frequency_table" || fail "--help"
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
    [ "$keys" = "title channels song_length restart_position patterns instruments samples default_speed default_bpm frequency_table " ] \
      || fail "$song: keys $keys"
  else
    grep -q "not a playable module" "$work/err" || fail "$song: $(cat "$work/err")"
    case $song in *grass_near_the_house.xm) ;; *) fail "$song does not load" ;; esac
  fi
done
if "$quillet" info "$songs/grass_near_the_house.xm" >/dev/null 2>&1; then fail "23 samples must not load"; fi
echo ok
