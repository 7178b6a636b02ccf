#!/usr/bin/env bash
# Runs a Windows test program that makes windows: under Wine, on an X server and in a prefix
# of its own (the set-up of the window's end-to-end tests), both stopped again afterwards.
source "${QUILLET_SOURCE_DIR:?}/tests/wine/e2e.bash"

start_x
new_prefix
wine "$@"
