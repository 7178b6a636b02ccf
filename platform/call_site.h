// Where a failure happened, for the report that names it: the failing call into a service, or
// the code of the engine that found the failure itself (no memory, a patch that ends early).
#pragma once

// Inside a function that is never inlined: the address of the call that reached it.
#define QUILLET_CALLER __builtin_return_address(0)
// A service whose failures name their caller through QUILLET_CALLER.
#define QUILLET_SERVICE __attribute__((noinline))

namespace quillet {

// An address inside the calling function.
const void* CallSite();

}  // namespace quillet
