// The patch flow's check of the chosen file against the check block of the embedded patch,
// made before anything is backed up or written.
#pragma once

#include "patch/check_block.h"
#include "platform/file_services.h"

namespace quillet {

// What the check block of the self-copy's patch makes of the file `path`: kOriginal when the
// patch has no block, or no marker, or does not walk to its end marker (the flow goes on as
// for a plain patch and meets that itself). A failure to open or read the self-copy or the
// file is returned, with nothing left open.
FileError CheckChosenFile(FileServices& files, const char* path, CheckVerdict* verdict);

}  // namespace quillet
