#include <cstdio>

#include "tools/commands.h"

namespace quillet::tool {

int list(int, char**) {
    std::fputs("quillet: list: not available yet\n", stderr);
    return 2;
}

}  // namespace quillet::tool
