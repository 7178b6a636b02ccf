#!/usr/bin/env bash
# Memory of a long render: peak resident memory of `quillet render` for 1 minute and for
# 60 minutes of every shared song (looping as long as it takes), side by side. The player
# allocates nothing after the load and the tool streams its output, so the two should match.
#   usage: bench/render_memory.sh [QUILLET] [LONG_MINUTES]   (default: out/bin/quillet, 60)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quillet=${1:-$here/out/bin/quillet}
long_minutes=${2:-60}
shared=${QUILLET_SHARED_DIR:-$here/../shared}
[ -x "$quillet" ] || { echo "no $quillet (scripts/build makes it)"; exit 1; }
[ -d "$shared/modules/songs" ] || { echo "no shared songs at $shared/modules/songs"; exit 0; }

# Peak resident memory in KiB of rendering `seconds` of `song` to nowhere.
peak_kib() {
  local song=$1 seconds=$2 report
  report=$(mktemp)
  /usr/bin/time -f '%M' -o "$report" "$quillet" render "$song" -o - --loop -1 --seconds "$seconds" -q >/dev/null 2>&1
  cat "$report"
  rm -f "$report"
}

printf '%-32s %12s %12s %9s\n' song "1min_KiB" "${long_minutes}min_KiB" growth
worst=0
for song in "$shared"/modules/songs/*.xm; do
  name=$(basename "$song")
  if ! "$quillet" info "$song" >/dev/null 2>&1; then
    printf '%-32s %s\n' "$name" "not loaded"
    continue
  fi
  short=$(peak_kib "$song" 60)
  long=$(peak_kib "$song" $((long_minutes * 60)))
  growth=$((long - short))
  [ "$growth" -gt "$worst" ] && worst=$growth
  printf '%-32s %12d %12d %+8d\n' "$name" "$short" "$long" "$growth"
done
echo "largest growth: $worst KiB"
