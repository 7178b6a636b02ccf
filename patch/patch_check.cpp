#include "patch/patch_check.h"

#include "patch/embedded_patch.h"

namespace quillet {

CheckVerdict CheckChosenFile(FileServices& files, const char* path) {
    CheckVerdict verdict = CheckVerdict::kOriginal;
    FileHandle self_copy = kNoFile;
    if (OpenSelfCopy(files, &self_copy)) return verdict;
    bool found = false, present = false;
    uint64_t first_record = 0;
    CheckBlock block{};
    FileError error = FindEmbeddedPatch(files, self_copy, &found, &first_record);
    if (!error && found) error = FindCheckBlock(files, self_copy, first_record, &present, &block);
    files.Close(self_copy);
    FileHandle chosen = kNoFile;
    if (error || !present || files.OpenRead(path, &chosen)) return verdict;
    if (JudgeTarget(files, chosen, block, &verdict)) verdict = CheckVerdict::kOriginal;
    files.Close(chosen);
    return verdict;
}

}  // namespace quillet
