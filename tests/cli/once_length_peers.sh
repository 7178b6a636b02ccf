#!/usr/bin/env bash
# A song rendered once lasts as long as the peers play it: to the end of its last row. xmp's
# render ends there too (within its own tick rounding); openmpt123's adds a short tail after
# it. Before, the render stopped as the last row began, a row short of both.
set -uo pipefail
quillet=$QUILLET_BUILD_DIR/tools/quillet
command -v xmp >/dev/null && command -v openmpt123 >/dev/null || { echo "no peers: skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
songs=("$QUILLET_SOURCE_DIR/tools/demo/demo.xm")
for name in ZALZA_-_Tekilla_groove.xm sv_ttt.xm; do
  [ -f "$QUILLET_SHARED_DIR/modules/songs/$name" ] && songs+=("$QUILLET_SHARED_DIR/modules/songs/$name")
done
for song in "${songs[@]}"; do
  base=$work/$(basename "$song")
  cp "$song" "$base"
  "$quillet" render "$base" -o "$base.ours.wav" -q 2>/dev/null || { echo "FAIL: $song: render"; failures=$((failures + 1)); continue; }
  xmp -q -o "$base.xmp.wav" "$base" >/dev/null 2>&1
  (cd "$work" && openmpt123 --quiet --force --render "$base" >/dev/null 2>&1)
  python3 - "$base.ours.wav" "$base.xmp.wav" "$base.wav" <<'PY' || failures=$((failures + 1))
import struct, sys
def seconds(path):
    b = open(path, "rb").read()
    at, channels, rate, bits = 12, 0, 0, 0
    while at < len(b):
        chunk, size = b[at:at + 4], struct.unpack("<I", b[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            _, channels, rate = struct.unpack("<HHI", b[at + 8:at + 16])
            bits = struct.unpack("<H", b[at + 22:at + 24])[0]
        if chunk == b"data":
            return size / (channels * bits // 8) / rate
        at += 8 + size + (size & 1)
ours, xmp, openmpt = (seconds(p) for p in sys.argv[1:])
name = sys.argv[1].rsplit("/", 1)[-1][:-len(".ours.wav")]
# Tick rounding differs by some tens of milliseconds over a song; a row is 60 ms or more.
ok = abs(ours - xmp) <= 0.04 and openmpt - 0.15 <= ours <= openmpt
print(("ok" if ok else "FAIL") + f": {name}: ours {ours:.3f} s, xmp {xmp:.3f} s, openmpt123 {openmpt:.3f} s")
sys.exit(0 if ok else 1)
PY
done
exit $((failures > 0))
