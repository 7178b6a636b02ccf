#include <cstdio>

#include "tools/commands.h"

namespace quillet::tool {

int info(int, char**) {
    std::fputs("quillet: info: not available yet\n", stderr);
    return 2;
}

}  // namespace quillet::tool
