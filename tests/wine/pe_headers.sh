#!/usr/bin/env bash
# Both Windows programs are ordinary, hardened programs: base relocations with DYNAMIC_BASE,
# NX_COMPAT, the headers as the linker writes them and the right PE checksum; the patch
# program also declares NO_SEH. Read by scripts/check-pe (and pesec, when pev is installed).
set -uo pipefail
build=${QUILLET_BUILD_DIR:?}
"${QUILLET_SOURCE_DIR:?}/scripts/check-pe" --stub "$build/ui/quillet-stub.exe" --tool "$build/tools/quillet.exe"
