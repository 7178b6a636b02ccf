// The background music of the patch program: the last step of the start-up step.
#pragma once

namespace quillet {

// Plays the music file named `base_name` + ".xm" in the current directory in an endless loop,
// when there is one (a folder of that name counts as absent). `base_name` is UTF-8. A music
// file that exists but cannot be read ends the program through ReportUnhandledError.
void StartMusic(const char* base_name);

}  // namespace quillet
