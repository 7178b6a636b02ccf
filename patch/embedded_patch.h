// The embedded patch: the IPS or IPS32 data appended to the program's file behind four zero bytes,
// always read from the self-copy (the program's file copied to its name + "_backup" in the
// current directory), found by the first occurrence of the patch marker, and walked record by
// record: it brings in what the records are read with (patch/ips_records.h).
#pragma once

#include <cstdint>

#include "patch/ips_records.h"
#include "platform/file_services.h"

namespace quillet {

inline constexpr uint32_t kPatchMarkerSize = 9;  // 00 00 00 00 + the header ("PATCH" or "IPS32")
inline constexpr uint32_t kSelfCopyNameCapacity = kPathCapacity;

// Writes the self-copy's name, the running program's file name without folder + "_backup",
// into `out` (kSelfCopyNameCapacity bytes).
FileError SelfCopyName(FileServices& files, char* out);

// Copies the running program's file onto the self-copy in the current directory, replacing
// an existing one; true when the copy was made.
bool MakeSelfCopy(FileServices& files);

// Opens the self-copy in the current directory for reading and writing, position 0.
FileError OpenSelfCopy(FileServices& files, FileHandle* file);

// Searches `file` from its start for the first patch marker of either format. `*found` is
// true with the file positioned at the first record (marker + 9), or false when the file
// holds none (also for a file shorter than 9 bytes). `*first_record` (optional) gets that
// position, `*format` (optional) the format the marker names.
FileError FindEmbeddedPatch(FileServices& files, FileHandle file, bool* found,
                            uint64_t* first_record = nullptr, PatchFormat* format = nullptr);

// The position of the first patch marker of either format in `data`, or -1; `*format`
// (optional) gets the format it names.
int64_t FindPatchMarker(const uint8_t* data, uint64_t size, PatchFormat* format = nullptr);

}  // namespace quillet
