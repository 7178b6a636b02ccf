#!/usr/bin/env bash
# As music_demo.sh, with a 22-channel song of the shared test modules (skipped without them).
source "$(dirname "$0")/music_common.bash"
song=$music_shared/modules/songs/xyce-dans_la_rue.xm
[ -f "$song" ] || music_skip "no $song"
music_play_module_test "$song"
