#!/usr/bin/env bash
# Whole-process speed of `quillet render` (60 s of music) against xmp rendering the same
# 60 s to a raw file, per shared song, side by side; the best of three runs of each.
#   usage: bench/render_speed.sh [QUILLET]   (default: the optimised out/bin/quillet)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quillet=${1:-$here/out/bin/quillet}
shared=${QUILLET_SHARED_DIR:-$here/../shared}
runs=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds (wall clock) of the best of $runs runs of the command.
best_of() {
  local best=
  for _ in $(seq $runs); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(awk -v b="$best" -v t="$(awk -v s="$start" -v e="$end" 'BEGIN{print e-s}')" \
      'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

printf '%-32s %9s %9s %7s\n' song quillet_s xmp_s ratio
for song in "$shared"/modules/songs/*.xm; do
  name=$(basename "$song")
  if ! "$quillet" render "$song" -o "$work/probe.wav" --seconds 0.1 >/dev/null 2>&1; then
    printf '%-32s %s\n' "$name" "not loaded"
    continue
  fi
  ours=$(best_of "$quillet" render "$song" -o "$work/ours.wav" --seconds 60)
  theirs=$(best_of xmp -i linear -f 48000 -t 60 -o "$work/theirs.raw" "$song")
  printf '%-32s %9.3f %9.3f %6.2fx\n' "$name" "$ours" "$theirs" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN{print b/a}')"
done
