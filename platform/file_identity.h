// Which file a path names, told by the system's identity of the file (device and inode on
// POSIX, volume and file index on Windows) rather than by the path's text, so that links,
// `./` and other spellings of one file are seen as the same file.
#pragma once

#include <cstdint>

namespace quillet {

struct FileIdentity {
    uint64_t volume;
    uint64_t index;
    uint32_t links;  // the names the file has (a second name sees what is written through one)
};

// False when `path` names nothing the system can open (a missing output, say).
bool IdentifyFile(const char* path, FileIdentity* identity);

// True when both paths name one existing file.
bool SameFile(const char* a, const char* b);

// True when `path` names an existing folder.
bool IsDirectory(const char* path);

}  // namespace quillet
