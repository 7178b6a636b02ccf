#include <cstdio>

#include "tools/commands.h"

namespace quillet::tool {

int build(int, char**) {
    std::fputs("quillet: build: not available yet\n", stderr);
    return 2;
}

}  // namespace quillet::tool
