// A patch as the host tool takes it: a finished patch program (the embedded patch found as
// the flows find it) or a bare IPS file.
#pragma once

#include <cstdint>

#include "patch/ips_records.h"
#include "platform/file_services.h"

namespace quillet {

// Opens `path` for reading and finds its records: right after the header when the file
// starts with one, else after the first patch marker. `*found` is false when there is
// neither; otherwise the file stands at the first record, whose position goes to
// `*first_record` and its format to `*format`. The file stays open (also when nothing was
// found) unless opening failed.
FileError OpenPatchFile(FileServices& files, const char* path, FileHandle* file, bool* found,
                        uint64_t* first_record, PatchFormat* format);

}  // namespace quillet
