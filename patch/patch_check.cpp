#include "patch/patch_check.h"

#include "patch/crc32.h"
#include "patch/embedded_patch.h"
#include "patch/made_program.h"
#include "patch/target_sums.h"

namespace quillet {

uint32_t EmbeddedHeaderCrc(const FileBytes& records) {
    return Crc32(kCrc32Start, records.data - kPatchHeaderSize, kPatchHeaderSize);
}

ProgramCheck CheckEmbeddedPatch(const FileBytes& records, uint64_t first_record, const PatchWalk& walk) {
    const uint8_t* file = records.data - first_record;
    const uint64_t file_size = first_record + records.size;
    const size_t head = file_size < kProgramHeadBytes ? static_cast<size_t>(file_size) : kProgramHeadBytes;
    return JudgePatchEnd(file,
                         head,
                         records.data + walk.length,
                         records.size - walk.length,
                         first_record + walk.length,
                         file_size,
                         walk.crc);
}

FileError CheckChosenFile(FileServices& files, PatchSource& patch, const CheckBlock& block, const char* path,
                          CheckVerdict* verdict) {
    FileHandle chosen = kNoFile;
    FileError error = files.OpenRead(path, &chosen);
    if (error) return error;
    TargetSums sums{};
    error = SumTarget(files, chosen, patch, &sums);
    FileError closed = files.Close(chosen);
    if (!error) *verdict = JudgeTargetSums(block, sums);
    return error ? error : closed;
}

}  // namespace quillet
