/*
 * Accepts both slashes, since Windows takes either one in paths.
 */
#include "platform/path_separator.h"

namespace quillet {

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace quillet
