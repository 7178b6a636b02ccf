// quillet diff ORIGINAL MODIFIED -o OUT.ips [--format ips|ips32]: the smallest plain IPS (or
// IPS32) patch from one file to the other, which any patcher of its format applies.
#include <cstring>
#include <string>

#include "tools/authoring.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"

namespace quillet::tool {

namespace {

constexpr char kDiffHelp[] =
    "usage: quillet diff ORIGINAL MODIFIED -o OUT.ips [--format ips|ips32]\n"
    "\n"
    "Writes OUT.ips, the smallest patch that turns ORIGINAL into MODIFIED: changes close\n"
    "together share a record, repeated bytes become run records, growth is written past the\n"
    "original's end. Nothing follows its end marker. The patch is IPS when every change lies\n"
    "within what an IPS record reaches (0x100FFFD), else IPS32 (4-byte offsets, up to\n"
    "0x10000FFFD). Refused, with nothing written: a MODIFIED shorter than ORIGINAL, a change\n"
    "beyond what the format's records reach, an input that cannot be read, and an output\n"
    "that is one of the inputs.\n"
    "\n"
    "  -o, --output OUT.ips   the patch to write\n"
    "  --format ips|ips32     the format to write whatever the changes\n";

constexpr OptionRule kDiffOptions[] = {{"--output", "-o", "a file name"},
                                       {"--format", nullptr, "ips or ips32"}};
constexpr CommandSyntax kDiffSyntax = {"diff", kDiffHelp, kDiffOptions, 2, 2, 2};

}  // namespace

int DiffCommand(int argc, char** argv) {
    ParsedArgs args;
    ParseOutcome outcome = ParseCommandLine(kDiffSyntax, argc, argv, &args);
    if (outcome != ParseOutcome::kParsed) return ExitStatusOf(outcome);
    const char* out = args.Value("--output");
    if (!out) return UsageError(kDiffSyntax, "no output given (-o OUT.ips)");
    FormatChoice choice = FormatChoice::kFitting;
    if (const char* format = args.Value("--format")) {
        if (std::strcmp(format, "ips") == 0) {
            choice = FormatChoice::kIps;
        } else if (std::strcmp(format, "ips32") == 0) {
            choice = FormatChoice::kIps32;
        } else {
            return UsageError(kDiffSyntax, std::string("unknown format '") + format + "' (ips or ips32)");
        }
    }
    const char* original = args.operands[0];
    const char* modified = args.operands[1];
    if (ReportIfSameFile(out, {original, modified})) return kFailed;
    PatchBytes ips;
    if (!DiffInputs(original, modified, choice, &ips, nullptr)) return kFailed;
    return WriteOutputFile(out, {{ips.data, static_cast<size_t>(ips.size)}}) ? 0 : kFailed;
}

}  // namespace quillet::tool
