#!/usr/bin/env bash
# quillet render from the command line: the WAV it writes, its options and its failures, on
# the demo song and a fixture of the project's own.
set -euo pipefail
quillet=$QUILLET_BUILD_DIR/tools/quillet
song=$QUILLET_SOURCE_DIR/tools/demo/demo.xm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$quillet" render --help | grep -q -- '--seconds' || fail "--help"
set +e
"$quillet" render "$song" 2>/dev/null; [ $? -eq 2 ] || fail "a missing -o is a usage error"
"$quillet" render "$song" -o "$work/x.wav" --seconds abc 2>/dev/null; [ $? -eq 2 ] || fail "bad --seconds"
"$quillet" render "$work/none.xm" -o "$work/x.wav" 2>/dev/null; [ $? -eq 1 ] || fail "a missing module"
printf 'not a module at all' >"$work/bad.xm"
"$quillet" render "$work/bad.xm" -o "$work/x.wav" 2>/dev/null; [ $? -eq 1 ] || fail "a module the loader refuses"
set -e

# No progress line when standard error is not a terminal.
"$quillet" render "$song" -o "$work/full.wav" --seconds 2.5 2>"$work/err"
[ ! -s "$work/err" ] || fail "stderr not empty: $(cat "$work/err")"
"$quillet" render "$song" -o "$work/third.wav" --seconds 2.5 --volume 32
"$quillet" render "$song" -o "$work/silent.wav" --seconds 1 --volume 0
# 20 one-tick rows: the song ends as its last row begins.
"$quillet" render "$QUILLET_SOURCE_DIR/tests/fixtures/short_empty_rows.xm" -o "$work/once.wav" --once

/usr/bin/python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def read(name):
    b = open(f"{work}/{name}", "rb").read()
    riff, size, wave, fmt, fmt_size, pcm, channels, rate, bps, align, bits, data, data_size = \
        struct.unpack("<4sI4s4sIHHIIHH4sI", b[:44])
    assert (riff, wave, fmt, data) == (b"RIFF", b"WAVE", b"fmt ", b"data"), name
    assert (fmt_size, pcm, channels, rate, bps, align, bits) == (16, 1, 2, 48000, 192000, 4, 16), name
    assert size == 36 + data_size and len(b) == 44 + data_size, name
    return struct.unpack(f"<{data_size // 2}h", b[44:])
full, third = read("full.wav"), read("third.wav")
assert len(full) == 2 * 120000, len(full)              # exactly 2.5 s of frames
assert any(full), "the song makes sound"
assert all(t == int(f / 3) for f, t in zip(full, third)), "volume 32 divides by 3"
assert not any(read("silent.wav")), "volume 0 is silence"
once = read("once.wav")
assert len(once) == 2 * 17 * 1024, len(once)  # the blocks before the one where row 19 begins
PY
echo ok
