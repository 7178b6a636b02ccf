// The patch flow's check of the chosen file against the check block of the embedded patch,
// made before anything is backed up or written.
#pragma once

#include <cstdint>

#include "patch/check_block.h"
#include "patch/ips_records.h"
#include "platform/file_services.h"

namespace quillet {

// What the check block right behind the end marker of the records of `format` in `patch`
// (from `first_record` on) makes of the file `path`: kOriginal when the patch has none, and
// also when its records do not walk through to their end marker (the walk that applies them
// reports that). A failure to read either file is returned, with nothing left open but
// `patch`.
FileError CheckChosenFile(FileServices& files, FileHandle patch, uint64_t first_record, PatchFormat format,
                          const char* path, CheckVerdict* verdict);

}  // namespace quillet
