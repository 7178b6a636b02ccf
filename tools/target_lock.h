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

// The name under whose temporary names an apply that rewrites most of `target` writes the
// patched file before it takes the target's name.
std::string ResultOf(const char* target);

// Removes, saying so, what an apply or a recovery of `target` killed while it wrote the
// journal or the patched file left under their temporary names (never a journal: one only
// becomes one under its final name; a patched file only under the target's). For a command
// that holds the target alone.
void RemoveCutOffLeftovers(FileServices& files, const char* target);

}  // namespace quillet::tool
