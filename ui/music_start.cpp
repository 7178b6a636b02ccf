#include "ui/music_start.h"

namespace quillet {

void StartMusic(const char*) {}

}  // namespace quillet
