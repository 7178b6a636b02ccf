#!/usr/bin/env bash
# quillet.exe, a 32-bit program, compares two files of 512 MiB: `diff` holds both in memory,
# which takes more than the lower 2 GiB of addresses leave in one piece, so the tool asks for
# all 4 GiB (large address aware). The patch it writes (IPS32: changes past 16 MiB) makes the
# modified file from the original, applied under Wine too. The files are sparse: no disk.
export QUILLET_WINE_TOOL=${QUILLET_BUILD_DIR:?}/tools/quillet.exe
source "${QUILLET_SOURCE_DIR:?}/tests/cli/cli_common.bash" || exit 1
cd "$cli_work" || exit 1

size=$((512 << 20))
truncate -s "$size" original
cp --sparse=always original modified
for at in 4096 $((16 << 20)) $((300 << 20)) $((size - 8)); do
  printf 'changed!' | dd of=modified bs=1 seek="$at" conv=notrunc status=none
done

err=$("$quillet" diff original modified -o changes.ips 2>&1 >/dev/null)
expect_eq "$?" 0 "diff of two 512 MiB files: status ($err)"
expect_eq "$(head -c 5 changes.ips 2>/dev/null)" "IPS32" "the patch's format"

cp --sparse=always original target
err=$("$quillet" apply changes.ips target 2>&1 >/dev/null)
expect_eq "$?" 0 "apply: status ($err)"
cmp -s target modified || fail "the patched file is not the modified one"
cli_finish
