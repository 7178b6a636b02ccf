// What `quillet diff` and `quillet make` share: the patch of a pair of files with its check
// block, and writing an output file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "patch/check_block.h"
#include "patch/ips_diff.h"

namespace quillet::tool {

struct ByteSpan {
    const uint8_t* data;
    size_t size;
};

// A patch made here, in a block from malloc.
struct PatchBytes {
    uint8_t* data = nullptr;
    uint64_t size = 0;
    PatchBytes() = default;
    PatchBytes(const PatchBytes&) = delete;
    PatchBytes& operator=(const PatchBytes&) = delete;
    ~PatchBytes();
};

// Reads ORIGINAL and MODIFIED and makes the smallest patch from one to the other, in the
// format `choice` gives, into `*ips`, and `*block` (optional) for them. On a refusal prints one
// line and returns false.
bool DiffInputs(const char* original, const char* modified, FormatChoice choice, PatchBytes* ips,
                CheckBlock* block);

// Writes `parts` one after the other as the file `path`, replacing it; on a failure removes
// what was written, prints one line and returns false.
bool WriteOutputFile(const char* path, std::initializer_list<ByteSpan> parts);

}  // namespace quillet::tool
