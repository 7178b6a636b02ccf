#!/usr/bin/env bash
# quillet render from the command line: the WAV it writes, its options and its failures, on
# the demo song and a fixture of the project's own.
set -euo pipefail
quillet=$QUILLET_BUILD_DIR/tools/quillet
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$quillet" render --help | grep -q -- '--seconds' || fail "--help"

# A song of 20 rows of 960 frames (speed 1, 125 BPM) with a note on its first row.
short=$QUILLET_SOURCE_DIR/tests/fixtures/short_note.xm
frames() {  # WAV -> its frame count, after checking the header
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
riff, size, wave, fmt, fmt_size, pcm, channels, rate, bps, align, bits, data, data_size = \
    struct.unpack("<4sI4s4sIHHIIHH4sI", b[:44])
assert (riff, wave, fmt, data) == (b"RIFF", b"WAVE", b"fmt ", b"data")
assert (fmt_size, pcm, channels, rate, bps, align, bits) == (16, 1, 2, 48000, 192000, 4, 16)
assert size == 36 + data_size and len(b) == 44 + data_size, (size, data_size, len(b))
print(data_size // 4)
PY
}
# Once by default, to the end of the last row; --loop N plays N more times; --seconds limits.
for case in "|19200" "--loop 2|57600" "--loop=1|38400" "--seconds 0.1|4800" "--loop -1 --seconds 2|96000" \
            "--once|19200"; do
  options=${case%|*} want=${case#*|}
  # shellcheck disable=SC2086
  "$quillet" render "$short" -o "$work/case.wav" $options
  got=$(frames "$work/case.wav")
  [ "$got" = "$want" ] || fail "render $options: $got frames, want $want"
done
echo "ok: once to the end of the last row, --loop, --seconds"

# -o - writes the same WAV to standard output, the header's sizes included.
"$quillet" render "$short" -o "$work/file.wav" --loop 1
"$quillet" render "$short" -o - --loop 1 >"$work/stdout.wav"
cmp "$work/file.wav" "$work/stdout.wav" || fail "-o - differs from the file"
"$quillet" render "$short" -o - | cat >"$work/pipe.wav"
[ "$(frames "$work/pipe.wav")" = 19200 ] || fail "-o - through a pipe"
echo "ok: -o - to standard output"

# A file gets its header after the render, a stream and a terminal's progress line take the
# length measured first: the bytes are the same, the header's sizes included, for songs that
# end, loop, jump and are cut by --seconds.
fixtures=$QUILLET_SOURCE_DIR/tests/fixtures
for case in "short_note.xm|--loop 2" "short_note.xm|--loop -1 --seconds 1.3" \
            "jump_past_song_length.xm|--seconds 2" "pattern_loop_past_rows.xm|--loop 1" \
            "ticks_shorter_than_a_ramp.xm|--seconds 2" "../../tools/demo/demo.xm|--seconds 3.01"; do
  module=$fixtures/${case%|*} options=${case#*|}
  # shellcheck disable=SC2086
  "$quillet" render "$module" -o "$work/once.wav" $options
  # shellcheck disable=SC2086
  "$quillet" render "$module" -o - $options | cat >"$work/stream.wav"
  cmp "$work/once.wav" "$work/stream.wav" || fail "render ${case%|*} $options: the stream differs"
  frames "$work/once.wav" >/dev/null
  # shellcheck disable=SC2086
  script -qec "'$quillet' render '$module' -o '$work/shown.wav' $options" /dev/null </dev/null >/dev/null
  cmp "$work/once.wav" "$work/shown.wav" || fail "render ${case%|*} $options: with progress it differs"
done
echo "ok: the same WAV to a file, a stream and with the progress line"

# Progress on a terminal for renders over a second, not for shorter ones, not with -q.
on_terminal() { script -qec "$*" /dev/null </dev/null | tr '\r' '\n'; }
on_terminal "$quillet" render "$short" -o "$work/t.wav" --loop 3 >"$work/tty.out"
grep -q "^rendered 1.6 s" "$work/tty.out" || fail "no progress on a terminal: $(cat "$work/tty.out")"
on_terminal "$quillet" render "$short" -o "$work/t.wav" --loop 3 -q >"$work/tty.out"
[ ! -s "$work/tty.out" ] || fail "-q still shows progress: $(cat "$work/tty.out")"
on_terminal "$quillet" render "$short" -o "$work/t.wav" >"$work/tty.out"
[ ! -s "$work/tty.out" ] || fail "progress for a render under a second: $(cat "$work/tty.out")"
echo "ok: progress only on a terminal, for more than a second, without -q"

set +e
"$quillet" render "$short" 2>/dev/null; [ $? -eq 2 ] || fail "a missing -o is a usage error"
"$quillet" render "$short" -o "$work/x.wav" --seconds abc 2>/dev/null; [ $? -eq 2 ] || fail "bad --seconds"
"$quillet" render "$short" -o "$work/x.wav" --loop 10000 2>/dev/null; [ $? -eq 2 ] || fail "--loop past 9999"
"$quillet" render "$work/none.xm" -o "$work/x.wav" 2>/dev/null; [ $? -eq 1 ] || fail "a missing module"
printf 'not a module at all' >"$work/bad.xm"
"$quillet" render "$work/bad.xm" -o "$work/x.wav" 2>/dev/null; [ $? -eq 1 ] || fail "a module the loader refuses"
set -e

song=$QUILLET_SOURCE_DIR/tools/demo/demo.xm
# No progress line when standard error is not a terminal.
"$quillet" render "$song" -o "$work/full.wav" --seconds 2.5 2>"$work/err"
[ ! -s "$work/err" ] || fail "stderr not empty: $(cat "$work/err")"
"$quillet" render "$song" -o "$work/third.wav" --seconds 2.5 --volume 32
"$quillet" render "$song" -o "$work/silent.wav" --seconds 1 --volume 0

/usr/bin/python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def read(name):
    b = open(f"{work}/{name}", "rb").read()
    data_size = struct.unpack("<I", b[40:44])[0]
    return struct.unpack(f"<{data_size // 2}h", b[44:])
full, third = read("full.wav"), read("third.wav")
assert len(full) == 2 * 120000, len(full)              # exactly 2.5 s of frames
assert any(full), "the song makes sound"
assert all(t == int(f / 3) for f, t in zip(full, third)), "volume 32 divides by 3"
assert not any(read("silent.wav")), "volume 0 is silence"
PY
echo ok
