/*
 * Returns the argument array as it came; the count is left untouched.
 */
#include "platform/utf8_arguments.h"

namespace quillet {

char** Utf8Arguments(int*, char** argv) { return argv; }

}  // namespace quillet
