// The target of an apply or a recovery, held for one command at a time.
#pragma once

#include <string>

#include "platform/file_services.h"

namespace quillet::tool {

// Opens `path` for this command alone; a target another command holds is given a moment to
// come free, then the open fails with kFileErrorSharingViolation.
FileError OpenTargetAlone(FileServices& files, const char* path, FileHandle* target);

// The name of the journal an apply keeps beside `target`.
std::string JournalOf(const char* target);

// Removes, saying so, what an apply or a recovery of `target` killed while it wrote the
// journal left under the journal's temporary names (never a journal: one only becomes one
// under its final name). For a command that holds the target alone.
void RemoveHalfWrittenJournals(FileServices& files, const char* target);

}  // namespace quillet::tool
