// quillet apply PATCH TARGET [-o OUT] [--backup | --replace-backup] [--force]: writes a patch
// into TARGET in place (or into a patched copy OUT, or standard output), all or nothing, also
// when stopped or killed half-way.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "patch/check_block.h"
#include "patch/file_name.h"
#include "patch/journal_file.h"
#include "patch/new_file.h"
#include "patch/patch_apply.h"
#include "patch/target_sums.h"
#include "platform/file_identity.h"
#include "platform/file_services.h"
#include "platform/stop_signal.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/patch_input.h"
#include "tools/stoppable_files.h"
#include "tools/target_lock.h"

namespace quillet::tool {

namespace {

constexpr char kApplyHelp[] =
    "usage: quillet apply PATCH TARGET [-o OUT] [--backup | --replace-backup] [--force]\n"
    "\n"
    "Writes the IPS records of PATCH into TARGET in place. PATCH is a finished patch program\n"
    "or a bare .ips file. TARGET must be an existing regular file; it grows where records reach\n"
    "past its end and is never shortened. When anything fails, or the apply is interrupted,\n"
    "TARGET keeps its bytes and its length; should the apply be killed, 'quillet recover\n"
    "TARGET' puts it back. While one apply writes TARGET, another waits a moment and then\n"
    "refuses. Nothing is written when an output is the same file as an input. A patch program\n"
    "made by `quillet make` patches only the file it was made for: TARGET already patched, or\n"
    "of another size or CRC-32, is refused and left alone. Such a program cut short, added to\n"
    "or damaged (an interrupted download) is refused whole, --force or not: it says it is\n"
    "damaged and must be downloaded again, and TARGET is not touched. A target that another\n"
    "program changes while the apply makes ready is refused untouched.\n"
    "\n"
    "A patch that carries a truncation length after its end marker is applied with a\n"
    "warning: the length is ignored, since a patch never shortens a file.\n"
    "\n"
    "  -o OUT             write the patched result to the new file OUT (- for standard\n"
    "                     output) and leave TARGET as it is\n"
    "  --backup           first copy TARGET to TARGET_backup; an existing backup is kept and\n"
    "                     the apply refused\n"
    "  --replace-backup   as --backup, replacing an existing TARGET_backup\n"
    "  --force            apply even to a file the patch's check refuses\n";

constexpr OptionRule kOptions[] = {
    {"--output", "-o", "a file name"},
    {"--backup", nullptr, nullptr},
    {"--replace-backup", nullptr, nullptr},
    {"--force", nullptr, nullptr},
};

constexpr CommandSyntax kSyntax = {"apply", kApplyHelp, kOptions, std::size(kOptions), 2, 2};

constexpr uint32_t kStdoutChunk = 1u << 20;
// The three bytes an IPS patch may carry after "EOF": the length to cut the file to.
constexpr uint64_t kTruncationLengthSize = 3;

constexpr char kWrongFile[] =
    "not the file this patch was made for (its size or CRC-32 differs); left alone (--force applies anyway)";
constexpr char kBackupKept[] = "a backup is already there and is kept; --replace-backup replaces it";
constexpr char kInterrupted[] = "interrupted; put back as it was";
constexpr char kInterruptedUntouched[] = "interrupted; nothing written";
constexpr char kJournalKept[] = "kept: 'quillet recover TARGET' puts the target back";
constexpr char kJournalNotRemoved[] = "could not be removed; the target is patched, remove it by hand";
constexpr char kTargetChanged[] =
    "changed by another program while the apply made ready (its size or the file the name stands for); left "
    "alone";

struct ApplyJob {
    const char* patch;
    const char* target;
    const char* output;  // null: in place
    bool backup;
    bool replace_backup;  // an existing backup is replaced (backup is true too)
    bool force;
};

// Refuses, before anything is written, an output that would destroy an input.
bool OutputsAreDistinct(const ApplyJob& job, const std::string& backup_path) {
    if (ReportIfSameFile(job.target, {job.patch})) return false;
    if (job.output && !IsStdoutPath(job.output) && ReportIfSameFile(job.output, {job.patch, job.target}))
        return false;
    if (job.backup && ReportIfSameFile(backup_path.c_str(), {job.patch, job.target})) return false;
    return true;
}

// A file the command is to write may be a new name or, where replacing is asked for, a
// regular file; never a link, a pipe, a device or a folder.
bool MayBeWritten(const char* path, bool replace, const char* kept_text) {
    PathKind kind = PathKindOf(path);
    if (kind == PathKind::kMissing || (kind == PathKind::kRegular && replace)) return true;
    if (kind == PathKind::kRegular) {
        ReportFile(path, kept_text);
    } else {
        ReportFile(path, FileError{kFileErrorNotRegular, nullptr});
    }
    return false;
}

// True when the target's size is neither of the two the block names: then no byte of it
// needs reading to know it is not the file (a wrong file of gigabytes is refused at once).
bool SizeAloneRefuses(FileServices& files, FileHandle target, const CheckBlock& block) {
    uint64_t size = 0;
    if (files.Size(target, &size)) return false;  // the full check says why
    return size != block.original_size && size != block.patched_size;
}

// Refuses a target that the patch's check says it was not made for (unless forced), and, even
// when forced, a program whose records would not make the patched file of its original. With
// a check or without, `*sums` gets the target's sums, from its one read.
int RefuseByCheck(FileServices& files, const ApplyJob& job, PatchSource& source, const ProgramCheck& check,
                  FileHandle target, TargetSums* sums) {
    const bool checked = check.kind != CheckKind::kNone;
    if (checked && !job.force && SizeAloneRefuses(files, target, check.block))
        return ReportFile(job.target, kWrongFile);
    // Without a check nothing is compared: the length alone chooses the way to write, and a
    // journal sums the target itself (WriteWithJournal).
    FileError error = checked ? SumTarget(files, target, source, sums) : files.Size(target, &sums->size);
    if (error) return ReportFile(job.target, error);
    if (!checked) return 0;
    const CheckVerdict verdict = JudgeTargetSums(check.block, *sums);
    if (verdict == CheckVerdict::kDamaged) return ReportFile(job.patch, kDamagedProgram);
    if (job.force) return 0;
    if (verdict == CheckVerdict::kAlreadyPatched)
        return ReportFile(job.target, "already patched; left alone (--force applies anyway)");
    if (verdict == CheckVerdict::kWrongFile) return ReportFile(job.target, kWrongFile);
    return 0;
}

// IPS lets a patch end with a length to cut the file to; here a patch never shortens a file,
// so the length is ignored, and the author hears of it once the patch is in.
bool CarriesTruncationLength(const PatchSource& source) {
    return source.bytes.size - source.walk.length == kTruncationLengthSize;
}

// Ends the process as a stop request asked, after the line saying what became of the file.
[[noreturn]] void EndStopped(const char* path, const char* text) {
    ReportFile(path, text);
    EndAfterStop();
}

// Refuses a target that an apply cut off left with its journal: it must be put back first.
int RefuseLeftoverJournal(const char* target) {
    std::string journal = JournalOf(target);
    if (PathKindOf(journal.c_str()) == PathKind::kMissing) return 0;
    std::string text =
        "an interrupted apply left " + journal + "; 'quillet recover " + target + "' puts it back first";
    return ReportFile(target, text.c_str());
}

// Writes the patch into the open target with the journal on the disk meanwhile; on any
// failure the journal puts the target back, and stays when even that fails.
int WriteWithJournal(FileServices& files, const ApplyJob& job, FileHandle target, PatchSource& source,
                     TargetSums sums, const FileIdentity& identity, bool checked) {
    std::string journal = JournalOf(job.target);
    // The journal names the original's CRC-32, which a patch without a check has not summed.
    FileError error = checked ? kFileOk : SumTarget(files, target, source, &sums, false);
    if (error) return ReportFile(job.target, error);
    error = SaveJournal(files, target, source, journal.c_str(), sums.crc);
    if (error.code == kFileErrorInterrupted) EndStopped(job.target, kInterruptedUntouched);
    if (error) return ReportFile(journal.c_str(), error);
    // Just before the first write: the target must still be the file that was read, as long as
    // it was (another program appending to it meanwhile would leave a mix).
    uint64_t size = 0;
    FileIdentity now{};
    error = files.Size(target, &size);
    if (error || size != sums.size || !IdentifyFile(job.target, &now) || now.volume != identity.volume ||
        now.index != identity.index) {
        files.Delete(journal.c_str());
        return error ? ReportFile(job.target, error) : ReportFile(job.target, kTargetChanged);
    }
    // The journal on the disk holds every original byte the writes cover, so it is what puts
    // the target back (read a piece at a time): the applier keeps no second copy in memory.
    error = ApplyPatchSource(files, target, source, Undo::kByCaller);
    if (!error) error = files.Flush(target);
    if (error && RestoreJournal(files, target, journal.c_str())) {
        ReportFile(job.target, error);
        return ReportFile(journal.c_str(), kJournalKept);
    }
    FileError removed = files.Delete(journal.c_str());
    if (error.code == kFileErrorInterrupted) EndStopped(job.target, kInterrupted);
    if (error) return ReportFile(job.target, error);
    return removed ? ReportFile(journal.c_str(), kJournalNotRemoved) : 0;
}

// A patch whose records are at least half as long as its target writes fewer bytes into a
// whole new file (each byte of the target read once and written once, the records laid over
// it on the way) than beside its journal (every byte it covers written twice, into the
// journal and into the target, each flushed).
// Only for a regular file of one name: a new file under the name would leave a link's
// file, or the target's other names, as they were. Below kWholeFileFloor both ways come to a
// few flushes, and the journal's way is kept.
constexpr uint64_t kWholeFileFloor = 1u << 20;
bool RewritesMostOf(const PatchSource& source, const TargetSums& sums, const char* target,
                    const FileIdentity& identity) {
    return sums.size >= kWholeFileFloor && source.walk.length >= sums.size / 2 && identity.links == 1 &&
           PathKindOf(target) == PathKind::kRegular;
}

// The patched target written whole under a temporary name beside it, with its permissions
// (and its owner where the system lets us), and renamed over it once it is on the disk: a
// kill at any moment leaves the original under the name, or the patched file; what a kill
// leaves under the temporary name goes with the next apply or recover. The target is closed
// (`*target` set to kNoFile) before the rename, which a system that refuses to rename over
// an open file needs.
int WriteWhole(FileServices& files, const ApplyJob& job, FileHandle* target, PatchSource& source,
               const TargetSums& sums, const FileIdentity& identity) {
    const std::string side = ResultOf(job.target);
    NewFile result;
    FileError error = BeginNewFile(files, side.c_str(), *target, &result);
    if (error.code == kFileErrorInterrupted) EndStopped(job.target, kInterruptedUntouched);
    if (error) return ReportFile(job.target, error);
    error = ApplyPatchSourceInto(files, *target, result.file, source);
    uint64_t size = 0;
    FileIdentity now{};
    bool changed = false;
    if (!error) {
        // The name must still stand for the file that was read, as long as it was.
        error = files.Size(*target, &size);
        changed = !error && (size != sums.size || !IdentifyFile(job.target, &now) ||
                             now.volume != identity.volume || now.index != identity.index);
    }
    if (error || changed) {
        AbandonNewFile(files, &result);
        if (error.code == kFileErrorInterrupted) EndStopped(job.target, kInterruptedUntouched);
        return error ? ReportFile(job.target, error) : ReportFile(job.target, kTargetChanged);
    }
    FileError closed = files.Close(*target);
    *target = kNoFile;
    result.name = job.target;
    error = closed ? closed : FinishNewFile(files, &result, ExistingFile::kReplace);
    if (closed) AbandonNewFile(files, &result);
    return error ? ReportFile(job.target, error) : 0;
}

// Applies the walked patch `source` to TARGET in place, backed up first when asked.
int ApplyInPlace(FileServices& files, const ApplyJob& job, const std::string& backup_path,
                 PatchSource& source, const ProgramCheck& check) {
    if (int status = RefuseLeftoverJournal(job.target)) return status;
    FileHandle target = kNoFile;
    FileIdentity identity{};
    if (FileError error = OpenTargetAlone(files, job.target, &target)) return ReportFile(job.target, error);
    RemoveCutOffLeftovers(files, job.target);
    TargetSums sums{};
    int status = IdentifyFile(job.target, &identity) ? 0 : ReportFile(job.target, kTargetChanged);
    if (status == 0) status = RefuseByCheck(files, job, source, check, target, &sums);
    if (status == 0 && job.backup) {
        ExistingFile existing = job.replace_backup ? ExistingFile::kReplace : ExistingFile::kKeep;
        FileError error = CopyToNewFile(files, target, backup_path.c_str(), existing);
        if (error.code == kFileErrorInterrupted) EndStopped(job.target, kInterruptedUntouched);
        if (error) status = ReportFile(backup_path.c_str(), error);
    }
    if (status == 0) {
        status = RewritesMostOf(source, sums, job.target, identity)
                     ? WriteWhole(files, job, &target, source, sums, identity)
                     : WriteWithJournal(
                           files, job, target, source, sums, identity, check.kind != CheckKind::kNone);
    }
    FileError closed = target == kNoFile ? kFileOk : files.Close(target);
    if (status == 0 && closed) return ReportFile(job.target, closed);
    return status;
}

// Opens TARGET for reading, for a result written elsewhere, once the check lets it pass; on a
// refusal nothing stays open.
int OpenPassedTarget(FileServices& files, const ApplyJob& job, PatchSource& source, const ProgramCheck& check,
                     FileHandle* target) {
    if (FileError error = files.OpenRead(job.target, target)) return ReportFile(job.target, error);
    TargetSums sums{};
    if (int status = RefuseByCheck(files, job, source, check, *target, &sums)) {
        files.Close(*target);
        *target = kNoFile;
        return status;
    }
    return 0;
}

// Applies the walked patch `source` to a copy of TARGET that becomes OUT once it is whole.
int ApplyToOutput(FileServices& files, const ApplyJob& job, PatchSource& source, const ProgramCheck& check) {
    FileHandle target = kNoFile;
    if (int status = OpenPassedTarget(files, job, source, check, &target)) return status;
    NewFile output;
    FileError error = BeginNewFile(files, job.output, target, &output);
    if (error) {
        files.Close(target);
        return ReportFile(job.output, error);
    }
    // A failed output is dropped whole, so nothing needs keeping to put it back.
    error = ApplyPatchSourceInto(files, target, output.file, source);
    files.Close(target);
    if (error) AbandonNewFile(files, &output);
    if (error.code == kFileErrorInterrupted) EndStopped(job.output, kInterruptedUntouched);
    if (!error) error = FinishNewFile(files, &output, ExistingFile::kReplace);
    return error ? ReportFile(job.output, error) : 0;
}

// Applies the walked patch `source` to a copy of TARGET in a temporary file, then hands that
// on to standard output: a result is whole or not written at all.
int ApplyToStdout(FileServices& files, const ApplyJob& job, PatchSource& source, const ProgramCheck& check) {
    FileHandle target = kNoFile;
    if (int status = OpenPassedTarget(files, job, source, check, &target)) return status;
    char temporary[kPathCapacity];
    FileError error = files.MakeTempFile(temporary, sizeof temporary);
    if (error) {
        files.Close(target);
        char text[kSystemErrorTextCapacity];
        const std::string line =
            std::string("no temporary file for the result: ") + SystemErrorText(error, text);
        return ReportCommand("apply", line.c_str());
    }
    FileHandle copy = kNoFile;
    error = files.Open(temporary, &copy);
    if (!error) error = ApplyPatchSourceInto(files, target, copy, source);
    files.Close(target);
    uint64_t size = 0;
    if (!error) error = files.Size(copy, &size);
    bool written = !error;
    if (written) {
        OutputFile output = OpenOutput(job.output);
        std::vector<uint8_t> buffer(kStdoutChunk);
        error = files.Seek(copy, 0);
        for (uint64_t done = 0; !error && written && done < size;) {
            const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(kStdoutChunk, size - done));
            error = files.Read(copy, buffer.data(), chunk);
            written = !error && std::fwrite(buffer.data(), 1, chunk, output.file) == chunk;
            done += chunk;
        }
        written = CloseOutput(output, written && !error) && written;
    }
    if (copy != kNoFile) files.Close(copy);
    files.Delete(temporary);
    if (error.code == kFileErrorInterrupted) EndStopped(job.output, kInterruptedUntouched);
    if (error) return ReportFile(job.target, error);
    return written ? 0 : kFailed;
}

}  // namespace

int ApplyCommand(int argc, char** argv) {
    ParsedArgs args;
    if (ParseOutcome outcome = ParseCommandLine(kSyntax, argc, argv, &args); outcome != ParseOutcome::kParsed)
        return ExitStatusOf(outcome);
    const bool replace_backup = args.Has("--replace-backup");
    const ApplyJob job = {args.operands[0],
                          args.operands[1],
                          args.Value("--output"),
                          args.Has("--backup") || replace_backup,
                          replace_backup,
                          args.Has("--force")};
    if (job.output && job.backup) return UsageError(kSyntax, "-o leaves TARGET as it is; it needs no backup");
    const std::string backup_path = std::string(job.target) + kBackupSuffix;
    if (!OutputsAreDistinct(job, backup_path)) return kFailed;
    // From here a stop request waits until what was written is put back.
    CatchStopRequests();
    StoppableFileServices files(SystemFileServices());
    if (job.backup && !MayBeWritten(backup_path.c_str(), job.replace_backup, kBackupKept)) return kFailed;
    if (job.output && !IsStdoutPath(job.output) && !MayBeWritten(job.output, true, "")) return kFailed;

    FileHandle patch_file = kNoFile;
    uint64_t first_record = 0;
    PatchFormat format = PatchFormat::kIps;
    if (!OpenToolPatch(files, job.patch, &patch_file, &first_record, &format)) return kFailed;
    // The patch is walked to its end marker before the target is touched (or backed up).
    PatchSource source{};
    ProgramCheck check{};
    if (int status = OpenCheckedPatch(files, job.patch, patch_file, first_record, format, &source, &check)) {
        files.Close(patch_file);
        return status;
    }
    const bool truncation_length = CarriesTruncationLength(source);
    int status = 0;
    if (!job.output) {
        status = ApplyInPlace(files, job, backup_path, source, check);
    } else if (IsStdoutPath(job.output)) {
        status = ApplyToStdout(files, job, source, check);
    } else {
        status = ApplyToOutput(files, job, source, check);
    }
    ClosePatchSource(files, &source);
    files.Close(patch_file);
    if (status == 0 && truncation_length)
        Warn(job.patch,
             "carries a truncation length after its end marker; it is ignored (a patch never shortens a "
             "file)");
    return status;
}

}  // namespace quillet::tool
