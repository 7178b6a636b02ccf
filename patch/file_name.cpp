/*
 * Keeps the position behind the last separator: "a/b" gives "b", "a/" an empty string.
 */
#include "patch/file_name.h"

namespace quillet {

const char* FileNameOf(const char* path) {
    const char* name = path;
    for (const char* at = path; *at; ++at) {
        if (*at == ':' || *at == '\\' || *at == '/') name = at + 1;
    }
    return name;
}

}  // namespace quillet
