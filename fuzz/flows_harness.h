// What the fuzz targets of the patch program's flows share: a window that confirms the target,
// a folder of real files, the write rules applied one byte at a time, and the check block read
// by hand, so that what the flows leave in the target can be foretold.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "patch/check_block.h"
#include "patch/crc32.h"
#include "patch/patch_flows.h"
#include "platform/test/faulty_file_services.h"

namespace quillet::fuzz {

using Bytes = std::vector<uint8_t>;

// Records that reach further than this are not applied: the target file would grow to
// megabytes per input and the comparison read them back.
inline constexpr uint64_t kMaxTargetBytes = 1u << 20;
inline constexpr uint32_t kEndMarker = 0x454F46;  // "EOF" read as an offset
// A stand-in program image that ends in the patch marker; the records follow it.
inline constexpr uint8_t kImage[] = {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};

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

inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

inline Bytes read_file(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) std::abort();
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

// Where the files live: a folder of this process under the fastest temporary file system
// there is. It is the current directory while the flows run (they put the self-copy into the
// start directory); between inputs the fuzzer's own directory is current again, since the
// fuzzer names its corpus relative to it.
struct Folder {
    std::string root, fuzzer_directory;
    std::string program, target, backup, self_copy;

    Folder() {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/quillet-flows-XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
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

    // A patch program of `image` (kImage when none) and `records`, the target with
    // `original`, and nothing else.
    void prepare(const uint8_t* records, size_t size, const Bytes& original, const Bytes* image = nullptr) {
        Bytes program_bytes = image ? *image : Bytes(kImage, kImage + sizeof kImage);
        program_bytes.insert(program_bytes.end(), records, records + size);
        write_file(program, program_bytes.data(), program_bytes.size());
        write_file(target, original.data(), original.size());
        unlink(backup.c_str());
        unlink(self_copy.c_str());
    }
};

// What the two flows did: whether the patch flow ran, whether anything was reported, and the
// target's bytes afterwards.
struct FlowsOutcome {
    bool ran;
    bool failed;
    Bytes after;
};

// Runs the choose-file flow and, when it chose the target, the patch flow, through `files`
// (which the caller may have set to fail), then cleans up as the close request does.
inline FlowsOutcome run_flows(Folder& folder, FaultyFileServices& files, bool backup) {
    if (chdir(folder.root.c_str()) != 0) std::abort();
    files.SetModulePath(folder.program.c_str());
    PatchSession session{};
    // A start directory that cannot be had is "", as the start-up step leaves it.
    StartPatchSession(files, session);
    FuzzWindow window;
    window.chosen = folder.target;
    window.backup = backup;
    FlowsOutcome outcome{false, false, {}};
    FileError error = ChooseFileFlow(window, files, session);
    if (!error && session.file_chosen) {
        error = PatchFlow(window, files, session);
        outcome.ran = true;
    }
    DeleteSelfCopy(files, session);
    EndPatchSession(files, session);
    // Back first, so that the fuzzer writes what it finds where it keeps its findings.
    if (chdir(folder.fuzzer_directory.c_str()) != 0) std::abort();
    if (files.OpenFiles() != 0) std::abort();  // every flow closes what it opened
    outcome.failed = error.failed() || window.reports > 0;
    outcome.after = read_file(folder.target);
    return outcome;
}

inline uint64_t be(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

enum class Records { kComplete, kCut, kTooFar };

// What the records do to `file`, one byte at a time by the write rules: kComplete when they
// end with their end marker (`*end` is then the position behind it), kCut when they end before
// it, kTooFar (and nothing worth applying) when one reaches beyond kMaxTargetBytes.
inline Records reference_apply(const uint8_t* records, size_t size, Bytes& file, size_t* end = nullptr) {
    size_t at = 0;
    auto fill = [&](uint64_t offset, uint32_t count, const uint8_t* bytes, bool run) {
        if (offset + count > file.size()) file.resize(offset + count, 0);
        for (uint32_t i = 0; i < count; ++i) file[offset + i] = run ? bytes[0] : bytes[i];
    };
    for (;;) {
        if (at + 3 > size) return Records::kCut;
        const auto offset = static_cast<uint32_t>(be(records + at, 3));
        at += 3;
        if (offset == kEndMarker) {
            if (end) *end = at;
            return Records::kComplete;
        }
        if (at + 2 > size) return Records::kCut;
        const auto length = static_cast<uint32_t>(be(records + at, 2));
        at += 2;
        const bool run = length == 0;
        if (run && at + 3 > size) return Records::kCut;
        if (!run && at + length > size) return Records::kCut;
        const uint32_t count = run ? static_cast<uint32_t>(be(records + at, 2)) : length;
        if (offset + uint64_t{count} > kMaxTargetBytes) return Records::kTooFar;
        if (count > 0) fill(offset, count, records + at + (run ? 2 : 0), run);
        at += run ? 3 : length;
    }
}

// Whether the bytes behind the end marker of a made program (`patch`: from its header through
// its end marker) are anything but one whole check block of it that takes `target`, read by
// hand: the mark, the size and CRC-32 of the file the patch is for and of its result, the
// patch's CRC-32, the CRC-32 of all before. A target is taken only when it is the first and
// not already the second, and the records make the second of it (`result`).
// A program without the mark (`made` false) is refused only by a tail that begins with the
// block's mark, or by release 1.0.2's block (its mark, then the two files' facts alone).
inline bool check_refuses(const uint8_t* behind, size_t size, const Bytes& patch, const Bytes& target,
                          const Bytes& result, bool made) {
    constexpr size_t kMark = sizeof kCheckMark;
    constexpr size_t kSizeBytes = 8, kCrcBytes = 4, kFileFacts = kSizeBytes + kCrcBytes;
    auto starts_with = [&](const uint8_t* mark) {
        if (size < kMark) return false;
        for (size_t i = 0; i < kMark; ++i) {
            if (behind[i] != mark[i]) return false;
        }
        return true;
    };
    auto takes = [&]() {
        auto is = [&](const Bytes& file, size_t facts) {
            const uint8_t* at = behind + kMark + facts * kFileFacts;
            return be(at, kSizeBytes) == file.size() &&
                   be(at + kSizeBytes, kCrcBytes) == Crc32(kCrc32Start, file.data(), file.size());
        };
        return !is(target, 1) && is(target, 0) && is(result, 1);
    };
    if (!made && !starts_with(kCheckMark))
        return size == kMark + 2 * kFileFacts && starts_with(kOlderCheckMark) && !takes();
    if (size != kMark + 2 * kFileFacts + 2 * kCrcBytes || !starts_with(kCheckMark)) return true;
    const size_t own = kMark + 2 * kFileFacts + kCrcBytes;
    if (be(behind + own, kCrcBytes) != Crc32(kCrc32Start, behind, own)) return true;
    if (be(behind + own - kCrcBytes, kCrcBytes) != Crc32(kCrc32Start, patch.data(), patch.size()))
        return true;
    return !takes();
}

// The patch from its header through its end marker, for `end` bytes of records.
inline Bytes patch_bytes(const uint8_t* records, size_t end) {
    Bytes patch = {'P', 'A', 'T', 'C', 'H'};
    patch.insert(patch.end(), records, records + end);
    return patch;
}

}  // namespace quillet::fuzz
