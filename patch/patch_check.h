// The flows' checks of the embedded patch and of the chosen file, made before anything is
// backed up or written: whether the program is whole (a made program cut, added to or
// damaged is not), and what its check block makes of the chosen file.
#pragma once

#include "patch/check_block.h"
#include "patch/patch_apply.h"
#include "patch/patch_memory.h"
#include "platform/file_services.h"

namespace quillet {

// The CRC-32 of the header in front of `records` (the embedded patch from its first record on,
// with the whole self-copy in memory before it), which a walk of them goes on from.
uint32_t EmbeddedHeaderCrc(const FileBytes& records);

// What the end of the embedded patch says of its check once `walk` has walked its records
// (its crc begun with EmbeddedHeaderCrc); `first_record` is their position in the self-copy.
ProgramCheck CheckEmbeddedPatch(const FileBytes& records, uint64_t first_record, const PatchWalk& walk);

// What the check block `block` makes of the file `path`, read once, with the planned writes
// of `patch` laid over it. A failure to read the file is returned, with nothing left open.
FileError CheckChosenFile(FileServices& files, PatchSource& patch, const CheckBlock& block, const char* path,
                          CheckVerdict* verdict);

}  // namespace quillet
