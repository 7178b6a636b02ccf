/*
 * Returns its own return address; inlined, it would give its caller's instead.
 */
#include "patch/call_site.h"

namespace quillet {

__attribute__((noinline)) const void* CallSite() { return __builtin_return_address(0); }

}  // namespace quillet
