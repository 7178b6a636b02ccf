// The bytes of a patch file in memory, read from the file once: a view of the file where the
// file services map files, else a block of memory read in one pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

// Whether the build holds patch bytes in memory at all. The patch program reads its patch as it
// applies it (StreamPatchSource), and its build (QUILLET_PATCH_PROGRAM) leaves the paths for
// bytes in memory out: there LoadFileBytes and ApplyPatch refuse with kFileErrorNoMemory.
#ifdef QUILLET_PATCH_PROGRAM
inline constexpr bool kPatchBytesInMemory = false;
#else
inline constexpr bool kPatchBytesInMemory = true;
#endif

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

// A pass over mapped patch bytes that hands back the pages it has gone past, so that a pass
// over a large patch holds only a bounded part of it in memory at a time (the pages stay in
// the system's cache; touched again, they come back from there).
struct BytesPass {
    FileServices* files;
    const FileBytes* bytes;
    size_t low;   // the stretch touched since the pages were last handed back
    size_t high;  // (low > high: none)
};

inline BytesPass BeginBytesPass(FileServices& files, const FileBytes& bytes) {
    return BytesPass{&files, &bytes, SIZE_MAX, 0};
}

// Notes that the pass touched bytes [from, to) of `pass.bytes` (positions from its data);
// hands the touched stretch back once it has grown past a bound.
void NoteTouched(BytesPass& pass, size_t from, size_t to);

// Hands back what the pass touched and has not handed back yet.
void EndBytesPass(BytesPass& pass);

// Gives back what LoadFileBytes took; `*bytes` becomes kNoFileBytes.
void ReleaseFileBytes(FileServices& files, FileBytes* bytes);

}  // namespace quillet
