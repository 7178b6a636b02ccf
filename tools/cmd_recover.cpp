// quillet recover TARGET: puts back a target that an apply left half-written when it was cut
// off (killed, or the machine lost), from the journal the apply kept beside it.
#include <cstdio>
#include <iterator>
#include <string>

#include "patch/journal_file.h"
#include "platform/file_services.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/target_lock.h"

namespace quillet::tool {

namespace {

constexpr char kRecoverHelp[] =
    "usage: quillet recover TARGET\n"
    "\n"
    "Puts TARGET back byte for byte as it was before an apply that was cut off, from the\n"
    "journal TARGET.quillet-journal that the apply wrote before it changed anything, and\n"
    "removes the journal. quillet apply refuses a target with such a journal. The journal\n"
    "names the original's size and CRC-32: a TARGET that the journal would not turn into\n"
    "exactly that file (another file under the same name) is refused, nothing written. What an\n"
    "apply killed while it wrote the journal left (TARGET.quillet-journal.tmpN) is removed.\n";

constexpr CommandSyntax kRecoverSyntax = {"recover", kRecoverHelp, nullptr, 0, 1, 1};

constexpr char kNoJournal[] = "no journal of an interrupted apply";
constexpr char kRecovered[] = "put back as it was before the interrupted apply";
constexpr char kJournalLeft[] = "could not be removed (the target is put back): remove it by hand";

}  // namespace

int RecoverCommand(int argc, char** argv) {
    ParsedArgs parsed;
    ParseOutcome outcome = ParseCommandLine(kRecoverSyntax, argc, argv, &parsed);
    if (outcome != ParseOutcome::kParsed) return ExitStatusOf(outcome);
    const char* target_path = parsed.operands[0];
    std::string journal = JournalOf(target_path);
    FileServices& files = SystemFileServices();
    FileHandle target = kNoFile;
    FileError error = OpenTargetAlone(files, target_path, &target);
    if (error) return ReportFile(target_path, error);
    RemoveCutOffLeftovers(files, target_path);
    PathKind kind = PathKindOf(journal.c_str());
    if (kind != PathKind::kRegular) {
        files.Close(target);
        if (kind == PathKind::kMissing) return ReportFile(target_path, kNoJournal);
        return ReportFile(journal.c_str(), FileError{kFileErrorNotRegular, nullptr});
    }
    error = RestoreJournal(files, target, journal.c_str());
    FileError closed = files.Close(target);
    if (error) return ReportFile(error.code == kFileErrorNotJournal ? journal.c_str() : target_path, error);
    if (closed) return ReportFile(target_path, closed);
    if (files.Delete(journal.c_str())) {
        std::printf("%s: %s\n", target_path, kRecovered);
        return ReportFile(journal.c_str(), kJournalLeft);
    }
    std::printf("%s: %s\n", target_path, kRecovered);
    return 0;
}

}  // namespace quillet::tool
