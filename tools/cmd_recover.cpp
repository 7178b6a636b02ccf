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
    "removes the journal. quillet apply refuses a target with such a journal.\n";

constexpr CommandSyntax kRecoverSyntax = {"recover", kRecoverHelp, nullptr, 0, 1, 1};

constexpr char kNoJournal[] = "no journal of an interrupted apply";
constexpr char kRecovered[] = "put back as it was before the interrupted apply";

}  // namespace

int RecoverCommand(int argc, char** argv) {
    ParsedArgs parsed;
    ParseOutcome outcome = ParseCommandLine(kRecoverSyntax, argc, argv, &parsed);
    if (outcome != ParseOutcome::kParsed) return ExitStatusOf(outcome);
    const char* target_path = parsed.operands[0];
    std::string journal = JournalOf(target_path);
    FileServices& files = SystemFileServices();
    PathKind kind = PathKindOf(journal.c_str());
    if (kind == PathKind::kMissing) return ReportFile(target_path, kNoJournal);
    if (kind != PathKind::kRegular)
        return ReportFile(journal.c_str(), FileError{kFileErrorNotRegular, nullptr});

    FileHandle target = kNoFile;
    FileError error = OpenTargetAlone(files, target_path, &target);
    if (error) return ReportFile(target_path, error);
    error = RestoreJournal(files, target, journal.c_str());
    FileError closed = files.Close(target);
    if (error) return ReportFile(error.code == kFileErrorNotJournal ? journal.c_str() : target_path, error);
    if (closed) return ReportFile(target_path, closed);
    error = files.Delete(journal.c_str());
    if (error) return ReportFile(journal.c_str(), error);
    std::printf("%s: %s\n", target_path, kRecovered);
    return 0;
}

}  // namespace quillet::tool
