// The flows' checks of the embedded patch and of the chosen file, made before anything is
// backed up or written: whether the program is whole (a made program cut, added to or
// damaged is not), and what its check block makes of the chosen file. The self-copy is read
// from its file, never held whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "patch/check_block.h"
#include "patch/made_program.h"
#include "patch/patch_apply.h"
#include "platform/file_services.h"

namespace quillet {

// The self-copy's first bytes (its headers, with the made program's mark) and its length.
struct ProgramHead {
    uint8_t bytes[kProgramHeadBytes];
    size_t size;  // as many as the file has, up to kProgramHeadBytes
    uint64_t file_size;
};

// Reads the head of the open `file`.
FileError ReadProgramHead(FileServices& files, FileHandle file, ProgramHead* head);

// What the end of the embedded patch says of its check once its records have been walked from
// the open self-copy into `patch` (the walk's CRC-32 from the patch's header on): the bytes
// after the end marker are read from the file, as many as the check looks at.
FileError CheckEmbeddedPatch(FileServices& files, const ProgramHead& head, const PatchSource& patch,
                             ProgramCheck* check);

// What the check block `block` makes of the file `path`, read once, with the planned writes
// of `patch` laid over it. A failure to read the file is returned, with nothing left open.
FileError CheckChosenFile(FileServices& files, PatchSource& patch, const CheckBlock& block, const char* path,
                          CheckVerdict* verdict);

}  // namespace quillet
