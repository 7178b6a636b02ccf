#include "patch/patch_check.h"

#include "patch/target_sums.h"

namespace quillet {

FileError ReadProgramHead(FileServices& files, FileHandle file, ProgramHead* head) {
    head->size = 0;
    FileError error = files.Size(file, &head->file_size);
    if (error) return error;
    head->size =
        static_cast<size_t>(head->file_size < kProgramHeadBytes ? head->file_size : kProgramHeadBytes);
    return files.ReadAt(file, 0, head->bytes, static_cast<uint32_t>(head->size));
}

FileError CheckEmbeddedPatch(FileServices& files, const ProgramHead& head, const PatchSource& patch,
                             ProgramCheck* check) {
    const uint64_t tail_at = patch.first_record + patch.walk.length;
    const uint64_t tail_size = head.file_size > tail_at ? head.file_size - tail_at : 0;
    uint8_t tail[kJudgedTailBytes];
    const auto read = static_cast<uint32_t>(tail_size < kJudgedTailBytes ? tail_size : kJudgedTailBytes);
    FileError error = read ? files.ReadAt(patch.file, tail_at, tail, read) : kFileOk;
    if (error) return error;
    *check = JudgePatchEnd(head.bytes, head.size, tail, tail_size, tail_at, head.file_size, patch.walk.crc);
    return kFileOk;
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
