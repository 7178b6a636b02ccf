#!/usr/bin/env bash
# Renders every shared song for 30 seconds with quillet, openmpt123 and xmp, and prints how
# close quillet's and xmp's renders each come to openmpt123's (xmcompare.py's envelope_corr
# and spectral_sim). A song fails when quillet is more than 0.05 below xmp on either figure.
#   usage: tests/compare/compare_renders.sh [QUILLET]   (default out/bin/quillet)
# The environment may set QUILLET_SHARED_DIR (default ../shared beside the repository).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
quillet=${1:-$here/out/bin/quillet}
shared=${QUILLET_SHARED_DIR:-$here/../shared}
seconds=30
tolerance=0.05
# The loader refuses the first; the second is in a layout older than the one the player reads.
skip=" grass_near_the_house.xm dontyou.xm "

songs=("$shared"/modules/songs/*.xm)
if [ ! -e "${songs[0]}" ]; then echo "no shared songs: skipped"; exit 0; fi
for tool in openmpt123 xmp /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compare() { /usr/bin/python3 "$shared/tools/xmcompare.py" "$1" "$2" "$seconds"; }
field() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"; }

printf '%-32s %8s %8s   %8s %8s   %s\n' song env_ours env_xmp spec_ours spec_xmp verdict
failed=0
for song in "${songs[@]}"; do
  name=$(basename "$song")
  case "$skip" in *" $name "*) printf '%-32s skipped\n' "$name"; continue ;; esac
  cp "$song" "$work/$name"
  # openmpt123 writes its render beside the input, as NAME.raw.
  openmpt123 --render --output-type raw --no-float --filter 2 --samplerate 48000 \
    --end-time "$seconds" "$work/$name" >/dev/null 2>&1
  xmp -d file -o "$work/$name.xmp.raw" -f 48000 -i linear -t "$seconds" "$work/$name" >/dev/null 2>&1
  "$quillet" render "$work/$name" -o "$work/$name.wav" --seconds "$seconds"
  ours=$(compare "$work/$name.wav" "$work/$name.raw")
  theirs=$(compare "$work/$name.xmp.raw" "$work/$name.raw")
  eo=$(field envelope_corr <<<"$ours"); ex=$(field envelope_corr <<<"$theirs")
  so=$(field spectral_sim <<<"$ours"); sx=$(field spectral_sim <<<"$theirs")
  verdict=$(awk -v eo="$eo" -v ex="$ex" -v so="$so" -v sx="$sx" -v t="$tolerance" \
    'BEGIN { print (eo >= ex - t && so >= sx - t) ? "ok" : "FAIL" }')
  [ "$verdict" = ok ] || failed=1
  printf '%-32s %8s %8s   %8s %8s   %s\n' "$name" "$eo" "$ex" "$so" "$sx" "$verdict"
done
exit $failed
