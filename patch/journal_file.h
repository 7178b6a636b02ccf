// The undo journal of an apply, kept on the disk beside the target: before the first byte of
// the target is written, the original bytes of every position the patch covers (each once)
// and the original length go into TARGET + kJournalSuffix, made whole and flushed under a
// temporary name first. The apply deletes it once the target is safely written; one that is
// still there means an apply was cut off (a killed process, a lost machine) and puts the
// target back as it was.
#pragma once

#include <cstdint>

#include "patch/patch_apply.h"
#include "platform/file_services.h"

namespace quillet {

inline constexpr char kJournalSuffix[] = ".quillet-journal";

// Writes the journal of applying `source` (walked already; its plan is put in start order, or
// planned a part at a time) to the open `target` into the file `journal`, which must not
// exist. Its memory is bounded whatever the journal's length.
FileError SaveJournal(FileServices& files, FileHandle target, PatchSource& source, const char* journal);

// Puts the bytes and the length kept in the file `journal` back into the open `target` and
// makes them reach the disk, a bounded piece at a time; the journal stays. A file that is not a whole journal fails with
// kFileErrorNotJournal before anything is written.
FileError RestoreJournal(FileServices& files, FileHandle target, const char* journal);

}  // namespace quillet
