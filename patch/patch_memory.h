// The bytes of a patch file in memory, read from the file once: a view of the file where the
// file services map files, else a block of memory read in one pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

// The most a patch may hold from its first record on.
inline constexpr uint64_t kMaxPatchBytes = uint64_t{1} << 30;

struct FileBytes {
    const uint8_t* data;  // `size` bytes of the file
    size_t size;
    FileView view;   // the mapping they are in, or kNoView
    uint8_t* block;  // the block from malloc they were read into, or null
};

inline constexpr FileBytes kNoFileBytes = {nullptr, 0, kNoView, nullptr};

// Brings the bytes of the open `file` from `position` to its end (at most kMaxPatchBytes)
// into memory. On a failure `*bytes` is kNoFileBytes and nothing needs releasing.
FileError LoadFileBytes(FileServices& files, FileHandle file, uint64_t position, FileBytes* bytes);

// False once a mapped view no longer shows the file (it shrank beneath it): bytes read from
// it since may be zeros in place of the file's.
bool FileBytesIntact(FileServices& files, const FileBytes& bytes);

// Gives back what LoadFileBytes took; `*bytes` becomes kNoFileBytes.
void ReleaseFileBytes(FileServices& files, FileBytes* bytes);

}  // namespace quillet
