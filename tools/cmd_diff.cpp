// quillet diff ORIGINAL MODIFIED -o OUT.ips: the smallest plain IPS patch from one file to the
// other, which any IPS patcher applies.
#include "tools/authoring.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"

namespace quillet::tool {

namespace {

constexpr char kDiffHelp[] =
    "usage: quillet diff ORIGINAL MODIFIED -o OUT.ips\n"
    "\n"
    "Writes OUT.ips, the smallest IPS patch that turns ORIGINAL into MODIFIED: changes close\n"
    "together share a record, repeated bytes become run records, growth is written past the\n"
    "original's end. Nothing follows its end marker. Refused, with nothing written: a MODIFIED\n"
    "shorter than ORIGINAL, a change beyond what an IPS offset reaches (0x100FFFD), an input\n"
    "that cannot be read, and an output that is one of the inputs.\n"
    "\n"
    "  -o, --output OUT.ips   the patch to write\n";

constexpr OptionRule kDiffOptions[] = {{"--output", "-o", "a file name"}};
constexpr CommandSyntax kDiffSyntax = {"diff", kDiffHelp, kDiffOptions, 1, 2, 2};

}  // namespace

int DiffCommand(int argc, char** argv) {
    ParsedArgs args;
    ParseOutcome outcome = ParseCommandLine(kDiffSyntax, argc, argv, &args);
    if (outcome != ParseOutcome::kParsed) return ExitStatusOf(outcome);
    const char* out = args.Value("--output");
    if (!out) return UsageError(kDiffSyntax, "no output given (-o OUT.ips)");
    const char* original = args.operands[0];
    const char* modified = args.operands[1];
    if (ReportIfSameFile(out, {original, modified})) return kFailed;
    PatchBytes ips;
    if (!DiffInputs(original, modified, &ips, nullptr)) return kFailed;
    return WriteOutputFile(out, {{ips.data, static_cast<size_t>(ips.size)}}) ? 0 : kFailed;
}

}  // namespace quillet::tool
