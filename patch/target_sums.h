// The sums a check compares, from one read of the target: its length and CRC-32, and the
// length and CRC-32 of the file the planned writes of a patch would make of it, worked out
// before anything is written.
#pragma once

#include "patch/check_block.h"
#include "patch/patch_apply.h"
#include "platform/file_services.h"

namespace quillet {

// Reads the open `target` once from its start and, with `result`, lays the planned writes of
// `source` (walked already; its plan is put in start order, or planned a part at a time) over
// what it read: `*sums` gets both files' sums (without `result`, the target's alone, which is
// all a journal needs, at half the work). The file position afterwards is unspecified.
FileError SumTarget(FileServices& files, FileHandle target, PatchSource& source, TargetSums* sums,
                    bool result = true);

}  // namespace quillet
