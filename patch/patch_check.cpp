#include "patch/patch_check.h"

#include "patch/file_records.h"

namespace quillet {

FileError CheckChosenFile(FileServices& files, FileHandle patch, uint64_t first_record, PatchFormat format,
                          const char* path, CheckVerdict* verdict) {
    *verdict = CheckVerdict::kOriginal;
    PatchWalk walk{};
    FileError error = WalkPatchFile(files, patch, first_record, format, nullptr, nullptr, &walk);
    if (error.code == kFileErrorEndOfFile) return kFileOk;
    if (error) return error;
    bool present = false;
    CheckBlock block{};
    error = ReadCheckBlockAt(files, patch, first_record + walk.length, &present, &block);
    if (error || !present) return error;
    FileHandle chosen = kNoFile;
    error = files.OpenRead(path, &chosen);
    if (error) return error;
    error = JudgeTarget(files, chosen, block, verdict);
    FileError closed = files.Close(chosen);
    return error ? error : closed;
}

}  // namespace quillet
