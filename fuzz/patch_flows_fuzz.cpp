// libFuzzer target: the patch program's two flows, choose-file then patch, over a random
// patch and a random target on real files, with one file operation failing or the disk
// filling up at a point the input picks. Whatever fails, the target holds exactly its
// original bytes afterwards; when nothing is reported, it holds what the records say.
//
// Input: [fault op][fault call][fault code][flags][target length][target bytes...][records...]
// The records follow the patch marker of a small program image; the end marker is theirs to
// give (or not).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "patch/patch_flows.h"
#include "platform/test/faulty_file_services.h"

namespace {

using namespace quillet;
using Bytes = std::vector<uint8_t>;

constexpr size_t kControlBytes = 5;
// Records that reach further than this are not applied: the target file would grow to
// megabytes per input and the comparison read them back.
constexpr uint64_t kMaxTargetBytes = 1u << 20;
constexpr uint32_t kEndMarker = 0x454F46;  // "EOF" read as an offset
constexpr uint8_t kImage[] = {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};
constexpr uint32_t kFaultCodes[] = {kFileErrorAccessDenied, kFileErrorDiskFull, kFileErrorEndOfFile,
                                    kFileErrorSharingViolation, kFileErrorNotFound};
constexpr uint8_t kFlagBackup = 1;
constexpr uint8_t kFlagDiskFull = 2;  // the fault byte is a write limit instead of a failing call

// Plays the window: confirms the target in the dialog and counts what the flows report.
class FuzzWindow final : public PatchWindow {
public:
    std::string chosen;
    bool backup = false;
    int rows = 0;
    int reports = 0;

    void SetDialogFilter(const char*) override {}
    void SetDialogTitle(const char*) override {}
    bool ShowDialog() override { return true; }
    const char* DialogFileName() override { return chosen.c_str(); }
    int RowCount() override { return rows; }
    void SetRowCount(int count) override { rows = count; }
    void SetCell(int, int, const char* text) override {
        if (!text) std::abort();
    }
    void SetStatus(const char*, TextColour) override {}
    void SetPatchButtonEnabled(bool) override {}
    bool BackupChecked() override { return backup; }
    void ShowMessage(const char* text) override {
        if (!text) std::abort();
    }
    void ReportUnhandledError(const FileError& error) override {
        if (!error.failed()) std::abort();
        ++reports;
    }
};

// Where the files live: a folder of this process under the fastest temporary file system
// there is. It is the current directory while the flows run (they put the self-copy into the
// start directory); between inputs the fuzzer's own directory is current again, since the
// fuzzer names its corpus relative to it.
struct Folder {
    std::string root, fuzzer_directory;
    std::string program, target, backup, self_copy;

    Folder() {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        char name[] = "quillet-flows-XXXXXX";
        root = std::string(base) + "/" + name;
        std::vector<char> path(root.begin(), root.end());
        path.push_back('\0');
        if (!mkdtemp(path.data())) std::abort();
        root = path.data();
        char here[4096];
        if (!getcwd(here, sizeof here)) std::abort();
        fuzzer_directory = here;
        program = root + "/mypatch.exe";
        target = root + "/data.bin";
        backup = target + "_backup";
        self_copy = root + "/mypatch.exe_backup";
    }
    ~Folder() {
        for (const std::string& file : {program, target, backup, self_copy}) unlink(file.c_str());
        rmdir(root.c_str());
    }
};

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

Bytes read_file(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) std::abort();
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

uint32_t be(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

enum class Records { kComplete, kCut, kTooFar };

// The target after the records, one byte at a time by the write rules: kComplete when they
// end with their end marker, kCut when they end before it, kTooFar (and nothing worth
// applying) when one reaches beyond kMaxTargetBytes.
Records reference_apply(const uint8_t* records, size_t size, Bytes& file) {
    size_t at = 0;
    auto fill = [&](uint64_t offset, uint32_t count, const uint8_t* bytes, bool run) {
        if (offset + count > file.size()) file.resize(offset + count, 0);
        for (uint32_t i = 0; i < count; ++i) file[offset + i] = run ? bytes[0] : bytes[i];
    };
    for (;;) {
        if (at + 3 > size) return Records::kCut;
        const uint32_t offset = be(records + at, 3);
        at += 3;
        if (offset == kEndMarker) return Records::kComplete;
        if (at + 2 > size) return Records::kCut;
        const uint32_t length = be(records + at, 2);
        at += 2;
        const bool run = length == 0;
        if (run && at + 3 > size) return Records::kCut;
        if (!run && at + length > size) return Records::kCut;
        const uint32_t count = run ? be(records + at, 2) : length;
        if (offset + uint64_t{count} > kMaxTargetBytes) return Records::kTooFar;
        if (count > 0) fill(offset, count, records + at + (run ? 2 : 0), run);
        at += run ? 3 : length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    if (size < kControlBytes) return 0;
    const uint8_t fault_op = data[0], fault_call = data[1], fault_code = data[2], flags = data[3];
    const size_t target_size = data[4] < size - kControlBytes ? data[4] : size - kControlBytes;
    const Bytes original(data + kControlBytes, data + kControlBytes + target_size);
    const uint8_t* records = data + kControlBytes + target_size;
    const size_t records_size = size - kControlBytes - target_size;

    Bytes expected = original;
    const Records outcome = reference_apply(records, records_size, expected);
    if (outcome == Records::kTooFar) return 0;

    Bytes program(kImage, kImage + sizeof kImage);
    program.insert(program.end(), records, records + records_size);
    write_file(folder.program, program.data(), program.size());
    write_file(folder.target, original.data(), original.size());
    unlink(folder.backup.c_str());
    unlink(folder.self_copy.c_str());

    if (chdir(folder.root.c_str()) != 0) std::abort();
    FaultyFileServices files(SystemFileServices());
    files.SetModulePath(folder.program.c_str());
    PatchSession session{};
    if (StartPatchSession(files, session)) std::abort();
    // One fault per input (the rollback after it must be able to run), or none.
    constexpr uint32_t kOps = static_cast<uint32_t>(FileOp::kCount);
    bool fault_is_close = false;
    if (flags & kFlagDiskFull) {
        files.LimitWrites(uint64_t{fault_call} * fault_code);
    } else if (fault_op % (kOps + 1) < kOps) {
        const auto op = static_cast<FileOp>(fault_op % (kOps + 1));
        fault_is_close = op == FileOp::kClose;
        files.FailCall(op, kFaultCodes[fault_code % (sizeof kFaultCodes / sizeof kFaultCodes[0])], 1 + fault_call % 8);
    }

    FuzzWindow window;
    window.chosen = folder.target;
    window.backup = flags & kFlagBackup;
    const FileError chose = ChooseFileFlow(window, files, session);
    FileError patched = kFileOk;
    bool ran = false;
    if (!chose && session.file_chosen) {
        patched = PatchFlow(window, files, session);
        ran = true;
    }
    DeleteSelfCopy(files, session);
    EndPatchSession(session);
    if (files.OpenFiles() != 0) std::abort();  // every flow closes what it opened
    if (chdir(folder.fuzzer_directory.c_str()) != 0) std::abort();

    const Bytes after = read_file(folder.target);
    const bool failed = chose.failed() || patched.failed() || window.reports > 0;
    if (!failed && ran) {
        // A success holds exactly what the records say.
        if (outcome != Records::kComplete || after != expected) std::abort();
    } else if (after != original) {
        // A failure leaves the target as it was. The one exception: a close that fails after
        // the last write has gone through, when the target is closed already or about to be
        // and holds the whole patch; never a part of it.
        if (!(fault_is_close && outcome == Records::kComplete && after == expected)) std::abort();
    }
    return 0;
}
