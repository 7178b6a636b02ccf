#include "patch/patch_file.h"

#include "patch/embedded_patch.h"

namespace quillet {

FileError OpenPatchFile(FileServices& files, const char* path, FileHandle* file, bool* found,
                        uint64_t* first_record, PatchFormat* format) {
    *found = false;
    FileError error = files.OpenRead(path, file);
    if (error) return error;
    uint8_t start[kPatchHeaderSize];
    uint32_t got = 0;
    error = files.ReadSome(*file, start, sizeof(start), &got);
    if (error) return error;
    if (ReadPatchHeader(start, got, format)) {
        *found = true;
        *first_record = kPatchHeaderSize;
        return kFileOk;
    }
    return FindEmbeddedPatch(files, *file, found, first_record, format);
}

}  // namespace quillet
