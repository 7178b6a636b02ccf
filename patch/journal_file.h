// The undo journal of an apply, kept on the disk beside the target: before the first byte of
// the target is written, the original bytes of every position the patch covers (each once),
// the original length and the original's CRC-32 go into TARGET + kJournalSuffix, made whole
// and flushed under a temporary name first. The apply deletes it once the target is safely
// written; one that is still there means an apply was cut off (a killed process, a lost
// machine) and puts the target back as it was.
//
// The file (numbers 64-bit little-endian): the magic "QUILJRN3"; the original's length; the
// number of stretches; the bytes of the entries; the original's CRC-32; the check. Then for
// each covered stretch, in rising order and apart, its position, its length and its original
// bytes. The check covers the header's fields before it and every entry, so that no field
// can change unseen; and a journal is only ever laid back into a file that it turns into the
// original of that length and CRC-32, so that it cannot be laid into another file by its
// name. Journals of earlier versions ("QUILJRN1", "QUILJRN2": no CRC-32, a check of the
// entries alone) are still put back.
#pragma once

#include <cstdint>

#include "patch/patch_apply.h"
#include "platform/file_services.h"

namespace quillet {

inline constexpr char kJournalSuffix[] = ".quillet-journal";

// Writes the journal of applying `source` (walked already; its plan is put in start order, or
// planned a part at a time) to the open `target`, whose CRC-32 is `original_crc`, into the file
// `journal`, which must not exist. Its memory is bounded whatever the journal's length.
FileError SaveJournal(FileServices& files, FileHandle target, PatchSource& source, const char* journal,
                      uint32_t original_crc);

// Puts the bytes and the length kept in the file `journal` back into the open `target` and
// makes them reach the disk, a bounded piece at a time; the journal stays. A file that is not
// a whole journal fails with kFileErrorNotJournal, and a target that the journal would not
// turn into its original (another file of that name) with kFileErrorNotJournalsTarget, both
// before anything is written.
FileError RestoreJournal(FileServices& files, FileHandle target, const char* journal);

}  // namespace quillet
