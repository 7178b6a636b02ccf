#pragma once

namespace quillet {

// An address inside the calling function, for failures found by the engine itself (no memory,
// a name too long) so that a report can point at the code as it does for a failing system call.
const void* CallSite();

}  // namespace quillet
