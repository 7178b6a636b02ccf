#!/usr/bin/env bash
# Our renders of the shared songs come as close to a reference player's as another player's do.
set -euo pipefail
exec bash "$QUILLET_SOURCE_DIR/tests/compare/compare_renders.sh" "$QUILLET_BUILD_DIR/tools/quillet"
