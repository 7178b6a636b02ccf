// The system's own text for a failure code of the file services (SystemErrorText's last word).
#pragma once

#include <cstdint>

namespace quillet {

// Writes the system's text for `code` into `out` (`capacity` bytes); false when it has none.
bool OsErrorText(uint32_t code, char* out, uint32_t capacity);

}  // namespace quillet
