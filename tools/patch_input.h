// A patch named on the command line (a finished patch program or a bare .ips file), opened
// and reported the same way by every command that reads one.
#pragma once

#include <cstdint>

#include "patch/check_block.h"
#include "patch/ips_records.h"
#include "patch/patch_apply.h"
#include "platform/file_services.h"

namespace quillet::tool {

// Opens the patch `path` and finds its first record and its format. On failure prints the
// line (also "no IPS patch in this file") and returns false with nothing left open.
bool OpenToolPatch(FileServices& files, const char* path, FileHandle* file, uint64_t* first_record,
                   PatchFormat* format);

// Reports a failure met while reading the records of the patch `path`: a walk that runs out
// of bytes says the patch is cut short or damaged, with the system's text. Returns 1.
int ReportPatchFault(const char* path, const FileError& error);

// What is said of a patch program `quillet make` made that was cut short, added to or
// damaged: nothing of it is applied.
inline constexpr char kDamagedProgram[] = "the patch program is damaged; download it again";

// Walks the records of the patch `path` (open as `file`, its first record at `first_record`,
// in `format`) into `*source` and reads what its end says of its check into `*check`. A walk that fails, or
// a made program found damaged, is reported (returns 1, nothing left to close); else 0.
int OpenCheckedPatch(FileServices& files, const char* path, FileHandle file, uint64_t first_record,
                     PatchFormat format, PatchSource* source, ProgramCheck* check);

}  // namespace quillet::tool
