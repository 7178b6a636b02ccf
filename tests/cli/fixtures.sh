#!/usr/bin/env bash
# Every input of tests/fixtures/fixtures.tsv through the host tool, as its line says: modules
# are loaded and rendered (the native build runs under the sanitizers), patches and patch
# programs are applied to a copy of ips_target.bin. A fixture file without a line, or a line without its file, fails.
set -uo pipefail
quillet=$QUILLET_BUILD_DIR/tools/quillet
fixtures=$QUILLET_SOURCE_DIR/tests/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $1: $2"; failed=1; }

# Bytes of sound in a WAV file that are not zero.
sound_bytes() { tail -c +45 "$1" | tr -d '\0' | wc -c; }

check_module() {  # file, outcome
  local file=$fixtures/$1 wav=$work/out.wav
  rm -f "$wav"
  "$quillet" info "$file" >/dev/null 2>"$work/err"
  local info=$?
  "$quillet" render "$file" -o "$wav" --seconds 4 2>>"$work/err"
  local render=$?
  if [ "$2" = refused ]; then
    [ $info -eq 1 ] && [ $render -eq 1 ] || fail "$1" "not refused (info $info, render $render)"
    return
  fi
  [ $info -eq 0 ] && [ $render -eq 0 ] || { fail "$1" "info $info, render $render: $(head -c 300 "$work/err")"; return; }
  case $2 in
    plays) ;;
    silent) [ "$(sound_bytes "$wav")" -eq 0 ] || fail "$1" "not silent" ;;
    sounds) [ "$(sound_bytes "$wav")" -gt 0 ] || fail "$1" "silent" ;;
    *) fail "$1" "unknown outcome $2 for a module" ;;
  esac
}

check_patch() {  # file, outcome
  local file=$fixtures/$1 target=$work/target.bin
  cp "$fixtures/ips_target.bin" "$target"
  "$quillet" apply "$file" "$target" >/dev/null 2>"$work/err"
  local status=$?
  case $2 in
    applies)
      [ $status -eq 0 ] || { fail "$1" "status $status: $(cat "$work/err")"; return; }
      cmp -s "$target" "$fixtures/${1%.*}.expected" || fail "$1" "the result is not ${1%.*}.expected" ;;
    fails)
      [ $status -eq 1 ] || fail "$1" "status $status"
      cmp -s "$target" "$fixtures/ips_target.bin" || fail "$1" "the target changed" ;;
    *) fail "$1" "unknown outcome $2 for a patch" ;;
  esac
}

count=0
while IFS=$'\t' read -r name outcome about; do
  case $name in ''|'#'*) continue ;; esac
  [ -n "$about" ] || fail "$name" "no line on what it is about"
  [ -f "$fixtures/$name" ] || { fail "$name" "listed but missing"; continue; }
  case $name in
    *.xm) check_module "$name" "$outcome" ;;
    *.ips|*.exe) check_patch "$name" "$outcome" ;;
    *) fail "$name" "neither a module nor a patch" ;;
  esac
  count=$((count + 1))
done <"$fixtures/fixtures.tsv"

for file in "$fixtures"/*.xm "$fixtures"/*.ips "$fixtures"/*.exe; do
  name=$(basename "$file")
  cut -f1 "$fixtures/fixtures.tsv" | grep -qxF "$name" || fail "$name" "has no line in fixtures.tsv"
done
[ $failed -eq 0 ] && echo "ok: $count fixtures"
exit $failed
