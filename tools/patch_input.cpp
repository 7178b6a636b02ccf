#include "tools/patch_input.h"

#include <string>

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
    if (error.code != kFileErrorEndOfFile) return ReportFile(path, error);
    char text[kFileErrorTextCapacity];
    const std::string line = std::string(kCutShort) + " (" + FileErrorText(error, text) + ")";
    return ReportFile(path, line.c_str());
}

}  // namespace quillet::tool
