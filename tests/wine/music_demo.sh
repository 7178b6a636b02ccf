#!/usr/bin/env bash
# The finished patch plays the project's demo module beside it, recorded from a sound server
# of our own: from two seconds in, the sound equals `quillet render` frame for frame over 8 s
# and on through the window's fade-out; the program ends cleanly when its window has closed.
source "$(dirname "$0")/music_common.bash"
music_play_module_test "$music_root/tools/demo/demo.xm"
