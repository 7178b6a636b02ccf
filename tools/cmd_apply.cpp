#include <cstdio>

#include "tools/commands.h"

namespace quillet::tool {

int apply(int, char**) {
    std::fputs("quillet: apply: not available yet\n", stderr);
    return 2;
}

}  // namespace quillet::tool
