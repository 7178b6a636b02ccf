// Unsigned 64-bit division from 32-bit steps: the patch program's own stand-in for the
// compiler library's 64-bit division routines on 32-bit x86.
#pragma once

#include <cstdint>

namespace quillet {

// Returns dividend / divisor and stores dividend % divisor in *remainder; divisor 0 faults
// like the processor's own division.
uint64_t DivideUnsigned64(uint64_t dividend, uint64_t divisor, uint64_t* remainder);

}  // namespace quillet
