// quillet apply PATCH TARGET [--backup] [--force]: writes a patch into TARGET in place, all or
// nothing, also when stopped half-way.
#include <iterator>
#include <string>

#include "patch/journal_file.h"
#include "patch/new_file.h"
#include "patch/patch_apply.h"
#include "patch/patch_file.h"
#include "platform/file_services.h"
#include "platform/stop_signal.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/stoppable_files.h"
#include "tools/target_lock.h"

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
constexpr char kInterruptedUntouched[] = "interrupted before the first write; unchanged";
constexpr char kJournalKept[] = "kept: 'quillet recover TARGET' puts the target back";
constexpr char kJournalNotRemoved[] = "could not be removed; the target is patched, remove it by hand";

// Refuses a target that an apply cut off left with its journal: the target must be put back first.
int RefuseLeftoverJournal(FileServices& files, const char* target) {
    std::string journal = JournalOf(target);
    if (files.KindOf(journal.c_str()) == PathKind::kMissing) return 0;
    std::string text = "an interrupted apply left " + journal + "; 'quillet recover " + target + "' puts it back first";
    return ReportFile(target, text.c_str());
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

// Writes the patch into the open target with the journal on the disk meanwhile; on any
// failure the journal puts the target back, and stays when even that fails.
int WriteWithJournal(FileServices& files, const Arguments& args, FileHandle target, PatchSource& source) {
    std::string journal = JournalOf(args.target);
    FileError error = SaveJournal(files, target, source, journal.c_str());
    if (error) {
        if (error.code != kFileErrorInterrupted) return ReportFile(journal.c_str(), error);
        ReportFile(args.target, kInterruptedUntouched);
        EndAfterStop();
    }
    error = ApplyPatchSource(files, target, source);
    if (!error) error = files.Flush(target);
    if (error) {
        // The apply has put the bytes back already; the journal makes sure of it on the disk.
        if (FileError kept = RestoreJournal(files, target, journal.c_str())) {
            ReportFile(args.target, error);
            return ReportFile(journal.c_str(), kJournalKept);
        }
    }
    FileError removed = files.Delete(journal.c_str());
    if (error.code == kFileErrorInterrupted) {
        ReportFile(args.target, kInterrupted);
        EndAfterStop();
    }
    if (error) return ReportFile(args.target, error);
    if (removed) return ReportFile(journal.c_str(), kJournalNotRemoved);
    return 0;
}

// Applies the walked patch `source` to the target, backed up first when asked.
int ApplyToTarget(FileServices& files, const Arguments& args, PatchSource& source) {
    if (int status = RefuseLeftoverJournal(files, args.target)) return status;
    FileHandle target = kNoFile;
    FileError error = OpenTargetAlone(files, args.target, &target);
    if (error) return ReportFile(args.target, error);
    int status = 0;
    if (args.backup) status = MakeBackup(files, target, std::string(args.target) + kBackupSuffix, args.force);
    if (status == 0) status = WriteWithJournal(files, args, target, source);
    FileError closed = files.Close(target);
    if (status == 0 && closed) return ReportFile(args.target, closed);
    return status;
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
