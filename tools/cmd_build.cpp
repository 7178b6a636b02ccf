// quillet build [STUB] IPS -o OUT: makes a finished patch program, the stub followed by the
// IPS file.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "patch/embedded_patch.h"
#include "patch/patch_apply.h"
#include "tools/authoring.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/stub_check.h"
#include "tools/stub_location.h"

namespace quillet::tool {

namespace {

constexpr char kBuildHelp[] =
    "usage: quillet build [STUB] IPS -o OUT\n"
    "\n"
    "Writes OUT, a finished patch program: the bytes of STUB (quillet-stub.exe) followed by\n"
    "the bytes of IPS (an IPS or IPS32 file). Without STUB, takes the quillet-stub.exe beside this program "
    "or the\n"
    "one installed with it (PREFIX/share/quillet for PREFIX/bin/quillet).\n"
    "Refuses a stub that is not quillet-stub.exe, that holds the patch marker or does not end\n"
    "in four zero bytes, an IPS file that does not read through to its end marker, and an\n"
    "OUT that is one of the inputs.\n"
    "\n"
    "  -o OUT   the patch program to write\n";

constexpr OptionRule kOptions[] = {{"--output", "-o", "a file name"}};
constexpr CommandSyntax kSyntax = {"build", kBuildHelp, kOptions, std::size(kOptions), 1, 2};

// Empty when `ips` is an IPS or IPS32 file that reads through to its end marker, else why not.
const char* PatchProblem(const std::vector<uint8_t>& ips) {
    PatchFormat format = PatchFormat::kIps;
    if (!ReadPatchHeader(ips.data(), ips.size(), &format))
        return "not an IPS file (no PATCH or IPS32 header)";
    if (ips.size() > kMaxPatchBytes) return "the IPS file is too large";
    if (MeasurePatch(format, ips.data() + kPatchHeaderSize, ips.size() - kPatchHeaderSize, nullptr, nullptr)
            .failed())
        return "the IPS file ends before its end marker";
    return "";
}

}  // namespace

int BuildCommand(int argc, char** argv) {
    ParsedArgs args;
    if (ParseOutcome outcome = ParseCommandLine(kSyntax, argc, argv, &args); outcome != ParseOutcome::kParsed)
        return ExitStatusOf(outcome);
    const char* out = args.Value("--output");
    if (!out) return UsageError(kSyntax, "no output given (-o OUT)");
    std::string stub_path;
    if (args.operands.size() == 2) {
        stub_path = args.operands[0];
    } else {
        stub_path = FindStub();
        if (stub_path.empty()) {
            return ReportCommand("build",
                                 "no quillet-stub.exe beside this program nor where it is installed; "
                                 "name the stub: quillet build STUB IPS -o OUT");
        }
    }
    const char* ips_path = args.operands.back();
    if (ReportIfSameFile(out, {stub_path.c_str(), ips_path})) return kFailed;

    std::vector<uint8_t> stub, ips;
    if (!ReadInputFile(stub_path.c_str(), &stub) || !ReadInputFile(ips_path, &ips)) return kFailed;
    if (const char* problem = StubProblem(stub); *problem) return ReportFile(stub_path.c_str(), problem);
    if (const char* problem = PatchProblem(ips); *problem) return ReportFile(ips_path, problem);

    return WriteOutputFile(out, {{stub.data(), stub.size()}, {ips.data(), ips.size()}}) ? 0 : kFailed;
}

}  // namespace quillet::tool
