// The 256-bit integer vector code that x86-64 builds carry beside their SSE2 code, and the check
// of the processor that picks it at run time.
#pragma once

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define QUILLET_WIDE_VECTORS 1
#define QUILLET_WIDE_CODE __attribute__((target("avx2")))
#include <immintrin.h>

namespace quillet {

// True when the processor runs the code built with QUILLET_WIDE_CODE.
inline bool has_wide_vectors() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace quillet
#endif
