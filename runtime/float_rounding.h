// Rounding to the nearest integer, halves away from zero: the patch program's own stand-in
// for the runtime's lround family on 32-bit x86.
#pragma once

#include <cstdint>

namespace quillet {

// Returns `value` rounded to the nearest integer, halves away from zero; `value` must lie
// within the range of int64_t.
int64_t RoundHalfAway(double value);

}  // namespace quillet
