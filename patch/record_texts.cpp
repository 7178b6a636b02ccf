#include "patch/record_texts.h"

#include "patch/hex_text.h"

namespace quillet {

void MakeRecordTexts(uint32_t number, const PatchRecord& record, RecordTexts* texts) {
    DecimalText(number, texts->number);
    HexText(record.offset, texts->offset);
    int64_t last = RecordLast(record);
    // An empty run at offset 0 ends before the file starts; shown as its decimal value.
    if (last < 0)
        DecimalText(last, texts->last);
    else
        HexText(static_cast<uint64_t>(last), texts->last);
}

}  // namespace quillet
