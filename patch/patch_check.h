// The patch flow's check of the chosen file against the check block of the embedded patch,
// made before anything is backed up or written.
#pragma once

#include "patch/check_block.h"
#include "platform/file_services.h"

namespace quillet {

// What the check block of the self-copy's patch makes of the file `path`. kOriginal when the
// patch has no block, and when the self-copy, its patch or the file cannot be read: the flow
// goes on as for a plain patch and reports such a failure itself.
CheckVerdict CheckChosenFile(FileServices& files, const char* path);

}  // namespace quillet
