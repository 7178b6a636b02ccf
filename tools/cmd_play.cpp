#include <cstdio>

#include "tools/commands.h"

namespace quillet::tool {

int play(int, char**) {
    std::fputs("quillet: play: not available yet\n", stderr);
    return 2;
}

}  // namespace quillet::tool
