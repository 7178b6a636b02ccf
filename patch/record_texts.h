// The texts of one record's row in the record table (and in `quillet list`).
#pragma once

#include <cstdint>

#include "patch/embedded_patch.h"

namespace quillet {

// Room for any text of a record's row, terminator included.
inline constexpr int kRecordTextCapacity = 16;

// The texts of one record's row: columns 0 to 2 of the record table.
struct RecordTexts {
    char number[kRecordTextCapacity];  // the record number from 1, decimal
    char offset[kRecordTextCapacity];  // its offset as HexText (454F46 for the end marker)
    char last[kRecordTextCapacity];    // its last position as HexText; "-1" for an empty run at 0
};

// Fills `texts` for record number `number` (from 1).
void MakeRecordTexts(uint32_t number, const PatchRecord& record, RecordTexts* texts);

}  // namespace quillet
