// quillet apply PATCH TARGET [-o OUT] [--backup [--force]]: writes a patch into TARGET in
// place (or into a patched copy OUT), all or nothing.
#include <cstdio>
#include <iterator>
#include <string>

#include "patch/file_name.h"
#include "patch/patch_apply.h"
#include "platform/file_services.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/file_identity.h"
#include "tools/patch_input.h"

namespace quillet::tool {

namespace {

constexpr char kApplyHelp[] =
    "usage: quillet apply PATCH TARGET [-o OUT] [--backup [--force]]\n"
    "\n"
    "Writes the IPS records of PATCH into TARGET in place. PATCH is a finished patch program\n"
    "or a bare .ips file. TARGET must exist; it grows where records reach past its end and is\n"
    "never shortened. When anything fails, TARGET keeps its bytes and its length. Nothing is\n"
    "written when an output is the same file as an input.\n"
    "\n"
    "  -o OUT     write the patched result to the new file OUT and leave TARGET as it is\n"
    "  --backup   first copy TARGET to TARGET_backup; an existing backup is never replaced\n"
    "  --force    with --backup: replace an existing TARGET_backup\n";

constexpr OptionRule kOptions[] = {
    {"--output", "-o", "a file name"},
    {"--backup", nullptr, nullptr},
    {"--force", nullptr, nullptr},
};

constexpr CommandSyntax kSyntax = {"apply", kApplyHelp, kOptions, std::size(kOptions), 2, 2};

struct ApplyJob {
    const char* patch;
    const char* target;
    const char* output;  // null: in place
    bool backup;
    bool force;
};

// Refuses, before anything is written, an output that would destroy an input.
bool OutputsAreDistinct(const ApplyJob& job, const std::string& backup_path) {
    if (ReportIfSameFile(job.target, {job.patch})) return false;
    if (job.output && ReportIfSameFile(job.output, {job.patch, job.target})) return false;
    if (job.backup && ReportIfSameFile(backup_path.c_str(), {job.patch, job.target})) return false;
    return true;
}

bool BackupMayBeWritten(const ApplyJob& job, const std::string& backup_path) {
    FileIdentity existing;
    if (!job.backup || job.force || !IdentifyFile(backup_path.c_str(), &existing)) return true;
    ReportFile(backup_path.c_str(), "a backup is already there and is kept; --force replaces it");
    return false;
}

// Applies the walked patch `source` to the file that ends up patched.
int ApplyTo(FileServices& files, const ApplyJob& job, const std::string& backup_path, PatchSource& source) {
    const char* written = job.output ? job.output : job.target;
    if (job.output) {
        // A target that cannot be read is named as such, not as a failing output.
        FileHandle original = kNoFile;
        if (FileError error = files.OpenRead(job.target, &original)) return ReportFile(job.target, error);
        files.Close(original);
        if (FileError error = files.Copy(job.target, job.output)) return ReportFile(job.output, error);
    }
    FileHandle target = kNoFile;
    if (FileError error = files.Open(written, &target)) {
        if (job.output) files.Delete(job.output);
        return ReportFile(written, error);
    }
    if (job.backup) {
        if (FileError error = files.Copy(job.target, backup_path.c_str())) {
            files.Close(target);
            return ReportFile(backup_path.c_str(), error);
        }
    }
    FileError error = ApplyPatchSource(files, target, source);
    FileError closed = files.Close(target);
    if (!error) error = closed;
    if (error && job.output) files.Delete(job.output);
    return error ? ReportFile(written, error) : 0;
}

}  // namespace

int apply(int argc, char** argv) {
    ParsedArgs args;
    if (ParseOutcome outcome = ParseCommandLine(kSyntax, argc, argv, &args); outcome != ParseOutcome::kParsed)
        return ExitStatusOf(outcome);
    const ApplyJob job = {args.operands[0], args.operands[1], args.value("--output"), args.has("--backup"),
                          args.has("--force")};
    if (job.force && !job.backup) return UsageError(kSyntax, "--force only goes with --backup");
    if (job.output && job.backup) return UsageError(kSyntax, "-o leaves TARGET as it is; it needs no --backup");
    const std::string backup_path = std::string(job.target) + kBackupSuffix;
    if (!OutputsAreDistinct(job, backup_path) || !BackupMayBeWritten(job, backup_path)) return kFailed;

    FileServices& files = SystemFileServices();
    FileHandle patch_file = kNoFile;
    uint64_t first_record = 0;
    if (!OpenToolPatch(files, job.patch, &patch_file, &first_record)) return kFailed;
    // The patch is walked to its end marker before the target is touched (or backed up).
    PatchSource source{};
    if (FileError error = OpenPatchSource(files, patch_file, first_record, &source)) {
        files.Close(patch_file);
        return ReportPatchFault(job.patch, error);
    }
    const int status = ApplyTo(files, job, backup_path, source);
    ClosePatchSource(files, &source);
    files.Close(patch_file);
    return status;
}

}  // namespace quillet::tool
