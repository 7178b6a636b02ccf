#include "tools/patch_input.h"

#include <string>

#include "patch/made_program.h"
#include "patch/patch_file.h"
#include "tools/cli_report.h"

namespace quillet::tool {

namespace {

constexpr char kNoPatch[] = "no IPS patch in this file";
constexpr char kCutShort[] = "the patch is cut short or damaged";

}  // namespace

bool OpenToolPatch(FileServices& files, const char* path, FileHandle* file, uint64_t* first_record,
                   PatchFormat* format) {
    bool found = false;
    *file = kNoFile;
    FileError error = OpenPatchFile(files, path, file, &found, first_record, format);
    if (!error && found) return true;
    if (*file != kNoFile) files.Close(*file);
    *file = kNoFile;
    if (error) {
        ReportPatchFault(path, error);
    } else {
        ReportFile(path, kNoPatch);
    }
    return false;
}

int ReportPatchFault(const char* path, const FileError& error) {
    // Only running out of bytes points to a damaged patch; other errors keep their own text.
    if (error.code != kFileErrorEndOfFile) return ReportFile(path, error);
    char text[kFileErrorTextCapacity];
    const std::string line = std::string(kCutShort) + " (" + FileErrorText(error, text) + ")";
    return ReportFile(path, line.c_str());
}

namespace {

// The file's first bytes, as many as it has up to kProgramHeadBytes.
FileError ReadHead(FileServices& files, FileHandle file, uint64_t file_size, uint8_t* head, size_t* size) {
    *size = static_cast<size_t>(file_size < kProgramHeadBytes ? file_size : kProgramHeadBytes);
    return files.ReadAt(file, 0, head, static_cast<uint32_t>(*size));
}

}  // namespace

int OpenCheckedPatch(FileServices& files, const char* path, FileHandle file, uint64_t first_record,
                     PatchFormat format, PatchSource* source, ProgramCheck* check) {
    uint64_t file_size = 0;
    uint8_t head[kProgramHeadBytes];
    size_t head_size = 0;
    FileError error = files.Size(file, &file_size);
    if (!error) error = ReadHead(files, file, file_size, head, &head_size);
    if (error) return ReportFile(path, error);
    error = OpenPatchSource(files, file, first_record, format, source);
    if (error) {
        // A made program whose records end early was cut or damaged, not merely a short patch.
        if (error.code == kFileErrorEndOfFile && HasMadeMark(head, head_size))
            return ReportFile(path, kDamagedProgram);
        return ReportPatchFault(path, error);
    }
    const uint64_t length = source->walk.length;
    *check = JudgePatchEnd(head,
                           head_size,
                           source->bytes.data + length,
                           source->bytes.size - length,
                           first_record + length,
                           file_size,
                           source->walk.crc);
    if (check->kind != CheckKind::kDamaged) return 0;
    ClosePatchSource(files, source);
    return ReportFile(path, kDamagedProgram);
}

}  // namespace quillet::tool
