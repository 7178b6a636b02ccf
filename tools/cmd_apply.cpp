// quillet apply PATCH TARGET [--backup]: writes a patch into TARGET in place, all or nothing.
#include <cstdio>
#include <cstring>
#include <string>

#include "patch/check_block.h"
#include "patch/file_name.h"
#include "patch/patch_apply.h"
#include "patch/patch_file.h"
#include "platform/file_services.h"
#include "tools/commands.h"

namespace quillet::tool {

namespace {

constexpr char kApplyHelp[] =
    "usage: quillet apply PATCH TARGET [--backup]\n"
    "\n"
    "Writes the IPS records of PATCH into TARGET in place. PATCH is a finished patch program\n"
    "or a bare .ips file. TARGET must exist; it grows where records reach past its end and is\n"
    "never shortened. When anything fails, TARGET keeps its bytes and its length.\n"
    "\n"
    "A patch program made by `quillet make` patches only the file it was made for: TARGET\n"
    "already patched, or of another size or CRC-32, is refused and left alone.\n"
    "\n"
    "  --backup   first copy TARGET to TARGET_backup, replacing an older copy\n"
    "  --force    apply even to a file the patch's check refuses\n";

constexpr char kNoPatch[] = "no IPS patch in this file";

// Why the check block behind the records of `source` refuses `target` (null: it takes it, or
// there is no block).
FileError RefusalOfCheck(FileServices& files, const PatchSource& source, FileHandle target, const char** refusal) {
    CheckBlock block{};
    const uint64_t length = source.walk.length;
    if (!DecodeCheckBlock(source.bytes.data + length, source.bytes.size - length, &block)) return kFileOk;
    CheckVerdict verdict = CheckVerdict::kOriginal;
    FileError error = JudgeTarget(files, target, block, &verdict);
    if (!error && verdict == CheckVerdict::kAlreadyPatched) *refusal = "already patched; left alone (--force applies anyway)";
    if (!error && verdict == CheckVerdict::kWrongFile)
        *refusal = "not the file this patch was made for (its size or CRC-32 differs); left alone (--force applies anyway)";
    return error;
}

int Report(const char* file, const FileError& error) {
    char text[kFileErrorTextCapacity];
    std::fprintf(stderr, "quillet: %s: %s\n", file, FileErrorText(error, text));
    return 1;
}

}  // namespace

int apply(int argc, char** argv) {
    const char* paths[2] = {};
    int count = 0;
    bool backup = false;
    bool force = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kApplyHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--backup")) {
            backup = true;
        } else if (!std::strcmp(argv[i], "--force")) {
            force = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "quillet: apply: unknown option '%s'\n%s", argv[i], kApplyHelp);
            return 2;
        } else if (count < 2) {
            paths[count++] = argv[i];
        } else {
            std::fprintf(stderr, "quillet: apply: too many arguments\n%s", kApplyHelp);
            return 2;
        }
    }
    if (count != 2) {
        std::fputs(kApplyHelp, stderr);
        return 2;
    }
    const char* patch_path = paths[0];
    const char* target_path = paths[1];
    FileServices& files = SystemFileServices();

    FileHandle patch_file = kNoFile;
    bool found = false;
    uint64_t first_record = 0;
    FileError error = OpenPatchFile(files, patch_path, &patch_file, &found, &first_record);
    if (!error && !found) {
        files.Close(patch_file);
        std::fprintf(stderr, "quillet: %s: %s\n", patch_path, kNoPatch);
        return 1;
    }
    // The patch is walked to its end marker before the target is touched (or backed up).
    PatchSource source{};
    if (!error) error = OpenPatchSource(files, patch_file, first_record, &source);
    if (error) {
        if (patch_file != kNoFile) files.Close(patch_file);
        return Report(patch_path, error);
    }

    FileHandle target = kNoFile;
    error = files.Open(target_path, &target);
    if (error) {
        ClosePatchSource(files, &source);
        files.Close(patch_file);
        return Report(target_path, error);
    }
    if (!force) {
        const char* refusal = nullptr;
        error = RefusalOfCheck(files, source, target, &refusal);
        if (error || refusal) {
            files.Close(target);
            ClosePatchSource(files, &source);
            files.Close(patch_file);
            if (error) return Report(target_path, error);
            std::fprintf(stderr, "quillet: %s: %s\n", target_path, refusal);
            return 1;
        }
    }
    if (backup) {
        std::string backup_path = std::string(target_path) + kBackupSuffix;
        error = files.Copy(target_path, backup_path.c_str());
        if (error) {
            files.Close(target);
            ClosePatchSource(files, &source);
            files.Close(patch_file);
            return Report(backup_path.c_str(), error);
        }
    }
    error = ApplyPatchSource(files, target, source);
    ClosePatchSource(files, &source);
    files.Close(patch_file);
    FileError closed = files.Close(target);
    if (error) return Report(target_path, error);
    if (closed) return Report(target_path, closed);
    return 0;
}

}  // namespace quillet::tool
