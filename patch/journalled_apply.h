// The patch program's writes into the chosen file with the undo journal on the disk beside it
// (patch/journal_file.h, the journal `quillet recover` reads): a patch cut off half-way by a
// killed process or a lost machine is put back by the next run, and a rollback needs no
// memory of its own however many bytes the patch covers.
#pragma once

#include "patch/patch_apply.h"
#include "platform/file_services.h"

namespace quillet {

// Writes the walked patch `source` into the open `target` (named `target_path`) as
// ApplyPatchSource does: the journal is made whole and flushed before the first write, the
// target flushed after the last, and then the journal removed. On a failure the journal puts
// the target back and goes; should even that fail, it stays for the next run. A journal that
// cannot be removed after the writes puts the target back too, and the failure is returned.  A journal that
// cannot be made (a folder that takes no new file) is returned with the target untouched.
FileError ApplyWithJournal(FileServices& files, FileHandle target, const char* target_path,
                           PatchSource& source);

// Puts `path` back as it was from the journal that a cut-off ApplyWithJournal (or
// `quillet apply`) left beside it, then removes the journal; `*restored` is true when there
// was one. Without one nothing is touched.
FileError RestoreInterruptedPatch(FileServices& files, const char* path, bool* restored);

}  // namespace quillet
