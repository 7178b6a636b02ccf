#!/usr/bin/env bash
# The interrupted-patch test with an IPS32 patch: a killed patch program's journal put back by
# `quillet recover` and by the next run.
QUILLET_TEST_FORMAT=ips32 exec bash "$(dirname "$0")/window_interrupted.sh" "$@"
