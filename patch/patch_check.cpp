#include "patch/patch_check.h"

namespace quillet {

FileError CheckChosenFile(FileServices& files, const FileBytes& records, PatchFormat format, const char* path,
                          CheckVerdict* verdict) {
    *verdict = CheckVerdict::kOriginal;
    CheckBlock block{};
    if (!CheckBlockBehind(format, records.data, records.size, &block)) return kFileOk;
    FileHandle chosen = kNoFile;
    FileError error = files.OpenRead(path, &chosen);
    if (error) return error;
    error = JudgeTarget(files, chosen, block, verdict);
    FileError closed = files.Close(chosen);
    return error ? error : closed;
}

}  // namespace quillet
