#include <cstdio>

#include "tools/commands.h"

namespace quillet::tool {

int render(int, char**) {
    std::fputs("quillet: render: not available yet\n", stderr);
    return 2;
}

}  // namespace quillet::tool
