#!/usr/bin/env bash
# Peak memory of the Windows host tool (quillet.exe, 32-bit) under Wine: `diff` and `apply` (in
# place) on sparse pairs of growing size with a few changes each, and `--version` for what Wine
# itself takes. `diff` holds both files in memory; `apply` holds the patch and a bounded part of
# the target. Peak resident memory from /usr/bin/time, in MiB.
#   usage: bench/windows_tool_memory.sh QUILLET_EXE   (Wine in $WINEPREFIX, or a prefix of its own)
set -euo pipefail
tool=$(realpath "${1:?usage: bench/windows_tool_memory.sh QUILLET_EXE}")
command -v wine >/dev/null || { echo "no Wine"; exit 1; }
work=$(mktemp -d "${QUILLET_BENCH_TMP:-/var/tmp}/quillet-winmem.XXXXXX")
own_prefix=
cleanup() {
  [ -n "$own_prefix" ] && WINEPREFIX=$own_prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=$work/prefix
  export WINEPREFIX=$own_prefix
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
cd "$work"

peak_mib() {  # COMMAND...: the peak resident memory of one run, in MiB
  /usr/bin/time -f '%M' -o rss wine "$tool" "$@" >/dev/null 2>&1 || { echo "failed"; return; }
  echo $(($(tail -n 1 rss) / 1024))
}

printf '%-10s %10s %10s\n' "files" "diff MiB" "apply MiB"
printf '%-10s %10s %10s\n' "none" "$(peak_mib --version)" "(--version)"
for mib in 64 256 512 900 1024; do
  rm -f a b t p.ips
  truncate -s "${mib}M" a
  cp --sparse=always a b
  for at in 4096 $((mib << 19)) $(((mib << 20) - 8)); do
    printf 'changed!' | dd of=b bs=1 seek="$at" conv=notrunc status=none
  done
  diff_mib=$(peak_mib diff a b -o p.ips)
  cp --sparse=always a t
  apply_mib=$( [ -f p.ips ] && peak_mib apply p.ips t || echo "-")
  printf '%-10s %10s %10s\n' "$mib MiB" "$diff_mib" "$apply_mib"
done
