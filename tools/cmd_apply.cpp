// quillet apply PATCH TARGET [--backup] [--force]: writes a patch into TARGET in place, all or
// nothing, also when stopped half-way.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "patch/new_file.h"
#include "patch/patch_apply.h"
#include "patch/patch_file.h"
#include "platform/file_services.h"
#include "platform/stop_signal.h"
#include "tools/commands.h"
#include "tools/stoppable_files.h"

namespace quillet::tool {

namespace {

constexpr char kApplyHelp[] =
    "usage: quillet apply PATCH TARGET [--backup] [--force]\n"
    "\n"
    "Writes the IPS records of PATCH into TARGET in place. PATCH is a finished patch program\n"
    "or a bare .ips file. TARGET must be an existing regular file; it grows where records reach\n"
    "past its end and is never shortened. When anything fails, or the apply is interrupted,\n"
    "TARGET keeps its bytes and its length. While one apply writes TARGET, another one waits a\n"
    "moment and then refuses.\n"
    "\n"
    "  --backup   first copy TARGET to TARGET_backup, which must not exist yet\n"
    "  --force    with --backup: replace an older TARGET_backup\n";

constexpr char kNoPatch[] = "no IPS patch in this file";
constexpr char kBackupSuffix[] = "_backup";
constexpr char kBackupExists[] = "already exists (--force replaces it)";
constexpr char kInterrupted[] = "interrupted; put back as it was";

// How long an apply waits for another one on the same target to finish.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockPoll = std::chrono::milliseconds(50);

int Report(const char* file, const char* text) {
    std::fflush(stdout);
    std::fprintf(stderr, "quillet: %s: %s\n", file, text);
    return 1;
}

int Report(const char* file, const FileError& error) {
    char text[kSystemErrorTextCapacity];
    return Report(file, SystemErrorText(error, text));
}

// Opens the target for this apply alone, giving one that another apply holds a moment to finish.
FileError OpenTarget(FileServices& files, const char* path, FileHandle* target) {
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        FileError error = files.OpenExclusive(path, target);
        if (error.code != kFileErrorSharingViolation || std::chrono::steady_clock::now() >= deadline) return error;
        std::this_thread::sleep_for(kLockPoll);
    }
}

// Copies the open target to TARGET_backup: a new file, or with `force` one that takes the
// place of an older regular file; never through a link or into anything but a regular file.
int MakeBackup(FileServices& files, FileHandle target, const std::string& backup, bool force) {
    PathKind kind = files.KindOf(backup.c_str());
    if (kind == PathKind::kRegular && !force) return Report(backup.c_str(), kBackupExists);
    if (kind != PathKind::kRegular && kind != PathKind::kMissing)
        return Report(backup.c_str(), FileError{kFileErrorNotRegular, nullptr});
    FileError error = CopyToNewFile(files, target, backup.c_str(), force ? ExistingFile::kReplace : ExistingFile::kKeep);
    return error ? Report(backup.c_str(), error) : 0;
}

struct Arguments {
    const char* patch = nullptr;
    const char* target = nullptr;
    bool backup = false;
    bool force = false;
};

// Fills `args`; returns -1 to go on, else the exit status.
int Parse(int argc, char** argv, Arguments* args) {
    const char* paths[2] = {};
    int count = 0;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kApplyHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--backup")) {
            args->backup = true;
        } else if (!std::strcmp(argv[i], "--force")) {
            args->force = true;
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
    args->patch = paths[0];
    args->target = paths[1];
    return -1;
}

// Applies the walked patch `source` to the target, backed up first when asked.
int ApplyToTarget(FileServices& files, const Arguments& args, PatchSource& source) {
    FileHandle target = kNoFile;
    FileError error = OpenTarget(files, args.target, &target);
    if (error) return Report(args.target, error);
    if (args.backup) {
        if (int status = MakeBackup(files, target, std::string(args.target) + kBackupSuffix, args.force)) {
            files.Close(target);
            return status;
        }
    }
    error = ApplyPatchSource(files, target, source);
    FileError closed = files.Close(target);
    if (error.code == kFileErrorInterrupted) {
        Report(args.target, kInterrupted);
        EndAfterStop();
    }
    if (error) return Report(args.target, error);
    if (closed) return Report(args.target, closed);
    return 0;
}

}  // namespace

int apply(int argc, char** argv) {
    Arguments args;
    if (int status = Parse(argc, argv, &args); status >= 0) return status;
    // From here a stop request waits until what was written is put back.
    CatchStopRequests();
    StoppableFileServices files(SystemFileServices());

    FileHandle patch_file = kNoFile;
    bool found = false;
    uint64_t first_record = 0;
    FileError error = OpenPatchFile(files, args.patch, &patch_file, &found, &first_record);
    if (!error && !found) {
        files.Close(patch_file);
        return Report(args.patch, kNoPatch);
    }
    // The patch is walked to its end marker before the target is touched (or backed up).
    PatchSource source{};
    if (!error) error = OpenPatchSource(files, patch_file, first_record, &source);
    if (error) {
        if (patch_file != kNoFile) files.Close(patch_file);
        return Report(args.patch, error);
    }
    int status = ApplyToTarget(files, args, source);
    ClosePatchSource(files, &source);
    files.Close(patch_file);
    return status;
}

}  // namespace quillet::tool
