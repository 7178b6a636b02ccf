// quillet apply PATCH TARGET [--backup] [--force]: writes a patch into TARGET in place, all or
// nothing, also when stopped half-way.
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include "patch/new_file.h"
#include "patch/patch_apply.h"
#include "patch/patch_file.h"
#include "platform/file_services.h"
#include "platform/stop_signal.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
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
    if (kind == PathKind::kRegular && !force) return ReportFile(backup.c_str(), kBackupExists);
    if (kind != PathKind::kRegular && kind != PathKind::kMissing)
        return ReportFile(backup.c_str(), FileError{kFileErrorNotRegular, nullptr});
    FileError error = CopyToNewFile(files, target, backup.c_str(), force ? ExistingFile::kReplace : ExistingFile::kKeep);
    return error ? ReportFile(backup.c_str(), error) : 0;
}

constexpr OptionSpec kApplyOptions[] = {
    {"--backup", nullptr, nullptr},
    {"--force", nullptr, nullptr},
};

constexpr CommandSyntax kApplySyntax = {"apply", kApplyHelp, kApplyOptions, std::size(kApplyOptions), 2, 2};

struct Arguments {
    const char* patch;
    const char* target;
    bool backup;
    bool force;
};

// Applies the walked patch `source` to the target, backed up first when asked.
int ApplyToTarget(FileServices& files, const Arguments& args, PatchSource& source) {
    FileHandle target = kNoFile;
    FileError error = OpenTarget(files, args.target, &target);
    if (error) return ReportFile(args.target, error);
    if (args.backup) {
        if (int status = MakeBackup(files, target, std::string(args.target) + kBackupSuffix, args.force)) {
            files.Close(target);
            return status;
        }
    }
    error = ApplyPatchSource(files, target, source);
    FileError closed = files.Close(target);
    if (error.code == kFileErrorInterrupted) {
        ReportFile(args.target, kInterrupted);
        EndAfterStop();
    }
    if (error) return ReportFile(args.target, error);
    if (closed) return ReportFile(args.target, closed);
    return 0;
}

}  // namespace

int apply(int argc, char** argv) {
    ParsedArgs parsed;
    ParseOutcome outcome = ParseCommandLine(kApplySyntax, argc, argv, &parsed);
    if (outcome != ParseOutcome::kParsed) return ExitStatusOf(outcome);
    if (parsed.has("--force") && !parsed.has("--backup")) return UsageError(kApplySyntax, "--force goes with --backup");
    const Arguments args{parsed.operands[0], parsed.operands[1], parsed.has("--backup"), parsed.has("--force")};
    // From here a stop request waits until what was written is put back.
    CatchStopRequests();
    StoppableFileServices files(SystemFileServices());

    FileHandle patch_file = kNoFile;
    bool found = false;
    uint64_t first_record = 0;
    FileError error = OpenPatchFile(files, args.patch, &patch_file, &found, &first_record);
    if (!error && !found) {
        files.Close(patch_file);
        return ReportFile(args.patch, kNoPatch);
    }
    // The patch is walked to its end marker before the target is touched (or backed up).
    PatchSource source{};
    if (!error) error = OpenPatchSource(files, patch_file, first_record, &source);
    if (error) {
        if (patch_file != kNoFile) files.Close(patch_file);
        return ReportFile(args.patch, error);
    }
    int status = ApplyToTarget(files, args, source);
    ClosePatchSource(files, &source);
    files.Close(patch_file);
    return status;
}

}  // namespace quillet::tool
