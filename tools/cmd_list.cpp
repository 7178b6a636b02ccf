// quillet list PATCH [--check]: one line per record: number, offset and last position,
// tab-separated, then the check block and the signature a patch program carries; with --check
// only whether the whole patch is sound.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "patch/check_block.h"
#include "patch/embedded_patch.h"
#include "patch/patch_apply.h"
#include "patch/ips_records.h"
#include "patch/made_program.h"
#include "patch/record_texts.h"
#include "platform/file_services.h"
#include "tools/cli_options.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "tools/patch_input.h"

namespace quillet::tool {

namespace {

constexpr char kListHelp[] =
    "usage: quillet list PATCH [--check]\n"
    "\n"
    "Shows the records of PATCH (a finished patch program or a bare .ips file) in the order\n"
    "they are applied, one line each: the record number, its offset and the last position it\n"
    "covers, in hexadecimal, separated by tabs. A patch without records shows nothing. A\n"
    "patch program made by `quillet make` ends with a line `check`: the size and CRC-32 of\n"
    "the file it patches and of the file it makes, and the CRC-32 of the patch itself. A\n"
    "program that `make` made but that was cut short, added to or damaged since is refused\n"
    "with one line and status 1. One signed afterwards (osslsigncode or signtool) ends with a\n"
    "line `signed`: where its certificate table lies and its length. Whether the signature is\n"
    "valid and trusted is for Windows (or `osslsigncode verify`) to say.\n"
    "\n"
    "  --check   only read the whole patch through to its end marker and say whether it is\n"
    "            sound: one line `PATCH: sound, N records` and status 0, else the fault and 1\n";

constexpr OptionRule kOptions[] = {{"--check", nullptr, nullptr}};
constexpr CommandSyntax kSyntax = {"list", kListHelp, kOptions, std::size(kOptions), 1, 1};

constexpr char kOlderCheck[] =
    "its check is of the older, weaker kind (release 1.0.2: no CRC-32 of the patch, so a damaged one "
    "is not seen)";

int Check(FileServices& files, const char* path, FileHandle file, uint64_t first_record, PatchFormat format) {
    PatchSource source{};
    ProgramCheck check{};
    if (int status = OpenCheckedPatch(files, path, file, first_record, format, &source, &check))
        return status;
    const uint32_t records = source.walk.records;
    ClosePatchSource(files, &source);
    std::printf("%s: sound, %" PRIu32 " record%s%s%s\n",
                path,
                records,
                records == 1 ? "" : "s",
                check.kind == CheckKind::kOlder ? "; " : "",
                check.kind == CheckKind::kOlder ? kOlderCheck : "");
    return 0;
}

void PrintCheck(const ProgramCheck& check) {
    const CheckBlock& block = check.block;
    std::printf("check\toriginal %" PRIu64 " bytes, CRC-32 %08" PRIX32 "\tpatched %" PRIu64
                " bytes, CRC-32 %08" PRIX32,
                block.original_size,
                block.original_crc,
                block.patched_size,
                block.patched_crc);
    if (check.kind == CheckKind::kWhole) std::printf("\tpatch CRC-32 %08" PRIX32, block.patch_crc);
    std::printf("\n");
}

// The certificate table the program's security directory names, when `file` is a program and
// the table lies within it (`*size` 0: none).
FileError FindSignature(FileServices& files, FileHandle file, uint64_t* at, uint64_t* size) {
    *size = 0;
    uint64_t file_size = 0;
    FileError error = files.Size(file, &file_size);
    if (error) return error;
    uint8_t head[kProgramHeadBytes];
    const uint32_t head_size = static_cast<uint32_t>(std::min<uint64_t>(file_size, sizeof head));
    error = files.ReadAt(file, 0, head, head_size);
    if (error || !SecurityTable(head, head_size, at, size)) return error;
    if (*at > file_size || file_size - *at < *size) *size = 0;
    return {};
}

int List(FileServices& files, const char* path, FileHandle file, uint64_t first_record, PatchFormat format) {
    FileBytes bytes;
    FileError error = LoadFileBytes(files, file, first_record, &bytes);
    RecordSource records = MemoryRecords(bytes.data, bytes.size, format);
    for (uint32_t number = 1; !error; ++number) {
        PatchRecord record;
        error = NextRecord(records, &record);
        if (error || record.kind == PatchRecordKind::kEnd) break;
        RecordTexts texts;
        MakeRecordTexts(number, record, &texts);
        std::printf("%s\t%s\t%s\n", texts.number, texts.offset, texts.last);
    }
    ReleaseFileBytes(files, &bytes);
    if (error) return ReportPatchFault(path, error);
    PatchSource source{};
    ProgramCheck check{};
    if (int status = OpenCheckedPatch(files, path, file, first_record, format, &source, &check))
        return status;
    ClosePatchSource(files, &source);
    if (check.kind != CheckKind::kNone) PrintCheck(check);
    uint64_t table_at = 0, table_size = 0;
    error = FindSignature(files, file, &table_at, &table_size);
    if (error) return ReportFile(path, error);
    if (table_size)
        std::printf("signed\tcertificate table at %" PRIX64 ", %" PRIu64 " bytes\n", table_at, table_size);
    return 0;
}

}  // namespace

int ListCommand(int argc, char** argv) {
    ParsedArgs args;
    if (ParseOutcome outcome = ParseCommandLine(kSyntax, argc, argv, &args); outcome != ParseOutcome::kParsed)
        return ExitStatusOf(outcome);
    const char* path = args.operands[0];
    FileServices& files = SystemFileServices();
    FileHandle file = kNoFile;
    uint64_t first_record = 0;
    PatchFormat format = PatchFormat::kIps;
    if (!OpenToolPatch(files, path, &file, &first_record, &format)) return kFailed;
    const int status = args.Has("--check") ? Check(files, path, file, first_record, format)
                                           : List(files, path, file, first_record, format);
    files.Close(file);
    return status;
}

}  // namespace quillet::tool
