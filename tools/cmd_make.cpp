// quillet make ORIGINAL MODIFIED -o mypatch.exe [--text INFO.txt] [--music SONG.xm] [--stub STUB]
// [--force]: from a pair of files to a finished patch program in one step. The program is the
// stub, the smallest patch between the two files and the check block that lets it refuse any
// file but the original; the side files are copied beside it under its base name.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "patch/check_block.h"
#include "patch/crc32.h"
#include "patch/file_name.h"
#include "patch/made_program.h"
#include "platform/byte_order.h"
#include "platform/file_identity.h"
#include "tools/authoring.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/output_file.h"
#include "tools/side_files.h"
#include "tools/stub_check.h"
#include "tools/stub_location.h"

namespace quillet::tool {

namespace {

constexpr char kMakeHelp[] =
    "usage: quillet make ORIGINAL MODIFIED -o mypatch.exe [--text INFO.txt] [--music SONG.xm]\n"
    "                    [--stub STUB] [--force]\n"
    "\n"
    "Writes mypatch.exe, a finished patch program that turns ORIGINAL into MODIFIED: the stub,\n"
    "the smallest patch between the two (as `quillet diff` makes it) and a check of the\n"
    "file it is given: the program patches only a file of ORIGINAL's size and CRC-32, and says\n"
    "so when it is given MODIFIED or anything else. The check also holds the patch's own CRC-32\n"
    "and `make` marks the program's image as made: a copy cut short, added to or damaged\n"
    "(say, by an interrupted download) refuses to patch anything and says that it is damaged\n"
    "and must be downloaded again. A signature added afterwards (Authenticode) is allowed.\n"
    "\n"
    "  -o, --output FILE   the program to write\n"
    "  --text FILE         the text its window shows (UTF-8 with a byte-order mark, or\n"
    "                      Windows-1251), stored beside it as mypatch.txt in UTF-8 with the\n"
    "                      mark; a text of more than 64 MiB so stored is refused\n"
    "  --music FILE        copied beside it as mypatch.xm, the XM module it plays (version\n"
    "                      0x0104, at least one sample)\n"
    "  --stub FILE         the stub (default: the quillet-stub.exe `quillet build` finds)\n"
    "  --force             take a text or module that fails its check anyway\n"
    "\n"
    "The side files take the program's name, so the program cannot go to standard output.\n"
    "Without --text or --music, a mypatch.txt or mypatch.xm already there gives a warning:\n"
    "the program shows and plays what it finds beside it. When anything fails, none of the\n"
    "files is left behind. Identical ORIGINAL and MODIFIED give a warning.\n";

constexpr OptionRule kMakeOptions[] = {
    {"--output", "-o", "a file name"},
    {"--text", nullptr, "a file name"},
    {"--music", nullptr, "a file name"},
    {"--stub", nullptr, "a file name"},
    {"--force", nullptr, nullptr},
};
constexpr CommandSyntax kMakeSyntax = {
    "make", kMakeHelp, kMakeOptions, sizeof kMakeOptions / sizeof kMakeOptions[0], 2, 2};

constexpr char kTextSuffix[] = ".txt";
constexpr char kMusicSuffix[] = ".xm";

// `program` without its last extension: the name its side files take.
std::string BaseOf(const char* program) {
    // The search for a dot starts at the file name, so one in a directory name does not count:
    // `out.d/mypatch` is kept whole.
    const char* name = FileNameOf(program);
    const char* dot = nullptr;
    for (const char* at = name; *at; ++at) {
        if (*at == '.') dot = at;
    }
    // Copies the characters up to the last dot, directory included: `dir/my.patch.exe` gives
    // `dir/my.patch`.
    return dot ? std::string(program, dot) : std::string(program);
}

// A side file read and checked, with where it goes.
struct SideFile {
    const char* source;  // null: none asked for
    std::string target;
    std::vector<uint8_t> bytes;
};

// `problem_of` returns an empty text for good bytes. `force` turns only its objection into a
// warning; a file that cannot be read still fails. A side file that was not asked for counts as
// success.
bool ReadSideFile(SideFile& side, const char* (*problem_of)(const std::vector<uint8_t>&), bool force) {
    if (!side.source) return true;
    if (!ReadInputFile(side.source, &side.bytes)) return false;
    const char* problem = problem_of(side.bytes);
    if (!*problem) return true;
    if (force) {
        Warn(side.source, problem);
        return true;
    }
    std::string text = std::string(problem) + " (--force takes it anyway)";
    ReportFile(side.source, text.c_str());
    return false;
}

// The stub marked as made, the patch and the check block, with the PE checksum right for
// the whole file (where the stub's headers have one).
std::vector<uint8_t> MadeProgram(const std::vector<uint8_t>& stub, const PatchBytes& ips,
                                 const CheckBlock& block) {
    std::vector<uint8_t> program(stub);
    SetMadeMark(program.data(), program.size());
    program.insert(program.end(), ips.data, ips.data + ips.size);
    program.resize(program.size() + kCheckBlockSize);
    EncodeCheckBlock(block, program.data() + program.size() - kCheckBlockSize);
    size_t field = 0;
    if (ChecksumFieldAt(program.data(), stub.size(), &field)) {
        const uint32_t sum = PeChecksum(program.data(), program.size(), field);
        WriteLittle(program.data() + field, sum, 4);
    }
    return program;
}

// A text is stored in UTF-8 with its mark, and only while the window can show it whole.
bool StoreText(SideFile& text, bool force) {
    if (!text.source) return true;
    if (force && *TextProblem(text.bytes)) return true;  // taken as it came
    text.bytes = StoredText(text.bytes);
    if (text.bytes.size() <= kLargestText) return true;
    char line[160];
    std::snprintf(line,
                  sizeof line,
                  "is %" PRIu64 " bytes in UTF-8; the window shows a text of at most %" PRIu64 " bytes",
                  static_cast<uint64_t>(text.bytes.size()),
                  kLargestText);
    ReportFile(text.source, line);
    return false;
}

// A side file not asked for that the program will find beside it all the same.
void WarnOfLeftover(const SideFile& side, const char* what, const char* option) {
    if (side.source || PathKindOf(side.target.c_str()) == PathKind::kMissing) return;
    const std::string text =
        std::string("is already there; the program will ") + what + " it (" + option + " FILE replaces it)";
    Warn(side.target.c_str(), text.c_str());
}

bool WritesSideFile(const SideFile& side) {
    return side.source && !SameFile(side.source, side.target.c_str());
}

}  // namespace

int MakeCommand(int argc, char** argv) {
    ParsedArgs args;
    ParseOutcome outcome = ParseCommandLine(kMakeSyntax, argc, argv, &args);
    if (outcome != ParseOutcome::kParsed) return ExitStatusOf(outcome);
    const char* out = args.Value("--output");
    if (!out) return UsageError(kMakeSyntax, "no output given (-o mypatch.exe)");
    if (IsStdoutPath(out))
        return UsageError(kMakeSyntax,
                          "-o - gives the program no name for its side files (mypatch.txt, mypatch.xm); "
                          "name the program");
    const char* original = args.operands[0];
    const char* modified = args.operands[1];
    const bool force = args.Has("--force");
    std::string stub_path = args.Value("--stub") ? args.Value("--stub") : FindStub();
    if (stub_path.empty())
        return ReportCommand("make", "no quillet-stub.exe beside quillet; name one with --stub");
    const std::string base = BaseOf(out);
    SideFile text{args.Value("--text"), base + kTextSuffix, {}};
    SideFile music{args.Value("--music"), base + kMusicSuffix, {}};

    // Everything is read and checked before anything is written.
    const char* stub = stub_path.c_str();
    if (ReportIfSameFile(
            out,
            {original, modified, stub, text.source ? text.source : "", music.source ? music.source : ""}))
        return kFailed;
    for (const SideFile* side : {&text, &music}) {
        if (side->source && ReportIfSameFile(side->target.c_str(), {original, modified, stub}))
            return kFailed;
    }
    std::vector<uint8_t> stub_bytes;
    if (!ReadInputFile(stub, &stub_bytes)) return kFailed;
    if (const char* problem = StubProblem(stub_bytes); *problem) return ReportFile(stub, problem);
    if (!ReadSideFile(text, TextProblem, force) || !ReadSideFile(music, ModuleProblem, force)) return kFailed;
    if (!StoreText(text, force)) return kFailed;
    if (!MayTakeOutput(out)) return kFailed;
    for (const SideFile* side : {&text, &music}) {
        if (WritesSideFile(*side) && !MayTakeOutput(side->target.c_str())) return kFailed;
    }
    PatchBytes ips;
    CheckBlock block{};
    if (!DiffInputs(original, modified, FormatChoice::kFitting, &ips, &block)) return kFailed;
    block.patch_crc = Crc32(kCrc32Start, ips.data, static_cast<size_t>(ips.size));
    std::vector<uint8_t> program = MadeProgram(stub_bytes, ips, block);
    WarnOfLeftover(text, "show", "--text");
    WarnOfLeftover(music, "play", "--music");

    // All the files or none: a failure on the way removes what was written before it.
    if (!WriteOutputFile(out, {{program.data(), program.size()}})) return kFailed;
    std::vector<const char*> written = {out};
    for (const SideFile* side : {&text, &music}) {
        if (!WritesSideFile(*side)) continue;
        if (!WriteOutputFile(side->target.c_str(), {{side->bytes.data(), side->bytes.size()}})) {
            for (const char* path : written) RemoveOutput(path);
            return kFailed;
        }
        written.push_back(side->target.c_str());
    }
    return 0;
}

}  // namespace quillet::tool
