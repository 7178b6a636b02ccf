// The patch flow's check of the chosen file against the check block of the embedded patch,
// made before anything is backed up or written.
#pragma once

#include "patch/check_block.h"
#include "patch/patch_memory.h"
#include "platform/file_services.h"

namespace quillet {

// What the check block behind `records` (the embedded patch from its first record on, in
// `format`) makes
// of the file `path`: kOriginal when the patch has none. A failure to read the file is
// returned, with nothing left open.
FileError CheckChosenFile(FileServices& files, const FileBytes& records, PatchFormat format, const char* path,
                          CheckVerdict* verdict);

}  // namespace quillet
