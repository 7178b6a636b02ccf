// A patch named on the command line (a finished patch program or a bare .ips file), opened
// and reported the same way by every command that reads one.
#pragma once

#include <cstdint>

#include "patch/ips_records.h"
#include "platform/file_services.h"

namespace quillet::tool {

// Opens the patch `path` and finds its first record and its format. On failure prints the
// line (also "no IPS patch in this file") and returns false with nothing left open.
bool OpenToolPatch(FileServices& files, const char* path, FileHandle* file, uint64_t* first_record,
                   PatchFormat* format);

// Reports a failure met while reading the records of the patch `path`: a walk that runs out
// of bytes says the patch is cut short or damaged, with the system's text. Returns 1.
int ReportPatchFault(const char* path, const FileError& error);

}  // namespace quillet::tool
