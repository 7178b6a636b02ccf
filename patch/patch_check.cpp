#include "patch/patch_check.h"

#include "patch/embedded_patch.h"

namespace quillet {

FileError CheckChosenFile(FileServices& files, const char* path, CheckVerdict* verdict) {
    *verdict = CheckVerdict::kOriginal;
    FileHandle self_copy = kNoFile;
    FileError error = OpenSelfCopy(files, &self_copy);
    if (error) return error;
    bool found = false, present = false;
    uint64_t first_record = 0;
    CheckBlock block{};
    error = FindEmbeddedPatch(files, self_copy, &found, &first_record);
    if (!error && found) error = FindCheckBlock(files, self_copy, first_record, &present, &block);
    FileError closed = files.Close(self_copy);
    if (error || closed || !present) return error ? error : closed;
    FileHandle chosen = kNoFile;
    error = files.OpenRead(path, &chosen);
    if (error) return error;
    error = JudgeTarget(files, chosen, block, verdict);
    closed = files.Close(chosen);
    return error ? error : closed;
}

}  // namespace quillet
