// quillet list PATCH: one line per record: number, offset and last position, tab-separated.
#include <cstdio>
#include <cstring>

#include "patch/check_block.h"
#include "patch/embedded_patch.h"
#include "patch/patch_file.h"
#include "patch/record_texts.h"
#include "platform/file_services.h"
#include "tools/commands.h"

namespace quillet::tool {

namespace {

constexpr char kListHelp[] =
    "usage: quillet list PATCH\n"
    "\n"
    "Shows the records of PATCH (a finished patch program or a bare .ips file) in the order\n"
    "they are applied, one line each: the record number, its offset and the last position it\n"
    "covers, in hexadecimal, separated by tabs. A patch without records shows nothing.\n"
    "A patch program made by `quillet make` ends with a line `check`, the size and CRC-32 of\n"
    "the file it patches and of the file it makes.\n";

constexpr char kNoPatch[] = "no IPS patch in this file";
constexpr uint32_t kReadBuffer = 2 * kLongestRecordBytes;

int Report(const char* file, const FileError& error) {
    char text[kFileErrorTextCapacity];
    std::fflush(stdout);
    std::fprintf(stderr, "quillet: %s: %s\n", file, FileErrorText(error, text));
    return 1;
}

}  // namespace

int list(int argc, char** argv) {
    const char* path = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kListHelp, stdout);
            return 0;
        }
        if ((argv[i][0] == '-' && argv[i][1] != '\0') || path) {
            std::fprintf(stderr, "quillet: list: unexpected argument '%s'\n%s", argv[i], kListHelp);
            return 2;
        }
        path = argv[i];
    }
    if (!path) {
        std::fputs(kListHelp, stderr);
        return 2;
    }
    FileServices& files = SystemFileServices();
    FileHandle file = kNoFile;
    bool found = false;
    uint64_t first_record = 0;
    FileError error = OpenPatchFile(files, path, &file, &found, &first_record);
    if (error) {
        if (file != kNoFile) files.Close(file);
        return Report(path, error);
    }
    if (!found) {
        files.Close(file);
        std::fprintf(stderr, "quillet: %s: %s\n", path, kNoPatch);
        return 1;
    }
    static uint8_t buffer[kReadBuffer];
    RecordSource records = FileRecords(files, file, buffer, sizeof(buffer));
    for (uint32_t number = 1;; ++number) {
        PatchRecord record;
        error = NextRecord(records, &record);
        if (error || record.kind == PatchRecordKind::kEnd) break;
        RecordTexts texts;
        MakeRecordTexts(number, record, &texts);
        std::printf("%s\t%s\t%s\n", texts.number, texts.offset, texts.last);
    }
    bool present = false;
    CheckBlock block{};
    if (!error) error = ReadCheckBlockAt(files, file, first_record + records.consumed, &present, &block);
    if (!error && present) {
        std::printf("check\toriginal %llu bytes, CRC-32 %08X\tpatched %llu bytes, CRC-32 %08X\n",
                    static_cast<unsigned long long>(block.original_size), block.original_crc,
                    static_cast<unsigned long long>(block.patched_size), block.patched_crc);
    }
    files.Close(file);
    return error ? Report(path, error) : 0;
}

}  // namespace quillet::tool
