// The patch flow with a check block: the original is patched; the patched result and any
// other file get their message and are left alone, without a backup, the choice cleared.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "patch/check_block.h"
#include "patch/embedded_patch.h"
#include "patch/crc32.h"
#include "patch/ips_diff.h"
#include "patch/made_program.h"
#include "patch/patch_flows.h"
#include "platform/test/faulty_file_services.h"
#include "tests/patch/patch_test_support.h"

namespace quillet::test {
namespace {

// Answers the dialog with one file and keeps the messages; the rest of the window is inert.
class MessageWindow final : public PatchWindow {
public:
    void SetDialogFilter(const char*) override {}
    void SetDialogTitle(const char*) override {}
    // The dialog is never cancelled: it reports success, and the name it yields is whatever
    // `chosen` holds at that moment.
    bool ShowDialog() override { return true; }
    const char* DialogFileName() override { return chosen.c_str(); }
    int RowCount() override { return rows; }
    void SetRowCount(int count) override { rows = count; }
    void SetCell(int, int, const char*) override {}
    void SetStatus(const char* text, TextColour) override { status = text; }
    void SetPatchButtonEnabled(bool) override {}
    // Backups are on, so a missing _backup file after a refused patch shows that the flow stopped
    // before making one, not that none was asked for.
    bool BackupChecked() override { return true; }
    void ShowMessage(const char* text) override { messages.push_back(text); }
    void ReportUnhandledError(const FileError&) override { ++reports; }

    std::string chosen;
    int rows = 1;
    std::string status = kStatusWaiting;
    std::vector<std::string> messages;
    int reports = 0;
};

class PatchCheck : public ::testing::Test {
protected:
    PatchCheck() : files(SystemFileServices()) {
        std::filesystem::current_path(dir.root());
        files.SetModulePath(dir.Path("mypatch.exe").c_str());
        EXPECT_FALSE(StartPatchSession(files, session));
        window.chosen = dir.Path("data.bin");
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
        modified = original;
        modified.resize(300, 0x5A);
        modified[10] ^= 0xFF;
    }
    ~PatchCheck() override { EndPatchSession(files, session); }

    Bytes Patch() const {
        uint8_t* patch = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(
            MakeIpsDiff(original.data(), original.size(), modified.data(), modified.size(), &patch, &size),
            IpsDiffStatus::kOk);
        // The bytes are copied out first, because the buffer from MakeIpsDiff is released here
        // with std::free.
        Bytes bytes(patch, patch + size);
        std::free(patch);
        return bytes;
    }

    // The program as `quillet make` writes it: image, patch, then the block (when asked).
    void Program(bool with_block) {
        const Bytes patch = Patch();
        Ips ips;
        ips.Raw(Bytes(patch.begin() + kPatchHeaderSize, patch.end()));
        Bytes program = PatchProgram(ips);
        if (with_block) {
            SetMadeMark(program.data(), program.size());
            uint8_t block[kCheckBlockSize];
            EncodeCheckBlock(CheckBlock{original.size(),
                                        Crc32(kCrc32Start, original.data(), original.size()),
                                        modified.size(),
                                        Crc32(kCrc32Start, modified.data(), modified.size()),
                                        Crc32(kCrc32Start, patch.data(), patch.size())},
                             block);
            program.insert(program.end(), block, block + sizeof block);
        }
        WriteFile(dir.Path("mypatch.exe"), program);
        made = program;
    }

    // Chooses the file holding `bytes` and presses the patch button.
    void ChooseAndPatch(const Bytes& bytes) {
        WriteFile(window.chosen, bytes);
        ASSERT_FALSE(ChooseFileFlow(window, files, session));
        // Messages from choosing the file are dropped, so that a test can compare the whole list
        // with what the patch button alone produced.
        window.messages.clear();
        ASSERT_FALSE(PatchFlow(window, files, session));
    }

    TempDir dir;
    FaultyFileServices files;
    PatchSession session{};
    MessageWindow window;
    Bytes original = Bytes(256);
    Bytes modified;
    Bytes made;  // the program as Program wrote it
};

TEST_F(PatchCheck, TheOriginalIsPatched) {
    Program(true);
    ChooseAndPatch(original);
    EXPECT_EQ(ReadFile(window.chosen), modified);
    EXPECT_EQ(window.messages.back(), kMessageDone);
    EXPECT_EQ(window.status, kStatusDone);
    EXPECT_TRUE(Exists(window.chosen + "_backup"));
}

TEST_F(PatchCheck, ThePatchedResultAndOtherFilesAreLeftAlone) {
    // One flipped bit at offset 200 keeps the size at 256, so only the checksum can tell this file
    // from the original. The 255-byte case below differs in size already.
    Bytes other = original;
    other[200] ^= 1;
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    const Case cases[] = {
        {"already patched", modified, "Файл data.bin уже пропатчен."},
        {"another file of the original's size", other, "Файл data.bin не подходит для этого патча."},
        {"a shorter file",
         Bytes(original.begin(), original.end() - 1),
         "Файл data.bin не подходит для этого патча."},
    };
    Program(true);
    for (const Case& c : cases) {
        // Clears any leftover from an earlier case; removing a file that does not exist is no
        // error here.
        std::filesystem::remove(window.chosen + "_backup");
        ChooseAndPatch(c.file);
        EXPECT_EQ(window.messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(ReadFile(window.chosen), c.file) << c.what;
        EXPECT_FALSE(Exists(window.chosen + "_backup")) << c.what;
        EXPECT_EQ(window.status, kStatusChosen) << c.what;
        EXPECT_EQ(window.reports, 0) << c.what;
        // The choice is gone, as after an invalid patch.
        window.messages.clear();
        // Pressing the button again without choosing must ask for a file, which proves that the
        // refusal dropped the earlier choice.
        ASSERT_FALSE(PatchFlow(window, files, session));
        EXPECT_EQ(window.messages, std::vector<std::string>{kMessageChooseFile}) << c.what;
    }
}

TEST_F(PatchCheck, APlainPatchWritesWhateverTheFileHolds) {
    Program(false);
    // Neither the original nor the result, yet without a block it is patched. IPS records carry
    // replacement bytes, not differences, so byte 10 becomes 0xB9 whatever it held before.
    Bytes other(256, 0x11);
    ChooseAndPatch(other);
    EXPECT_EQ(ReadFile(window.chosen), ReferenceApply(other, Patch()));
    EXPECT_EQ(window.messages.back(), kMessageDone);
}

// A made program cut anywhere, added to, or with a record's byte changed is damaged: found
// when the file is chosen (nothing listed as chosen) and again at the patch button, the file
// untouched, no backup, the choice cleared.
TEST_F(PatchCheck, ADamagedProgramWritesNothing) {
    Program(true);
    const size_t image = 4096;  // PatchProgram's
    struct Case {
        const char* what;
        Bytes program;
    };
    std::vector<Case> cases;
    for (size_t cut : {size_t{1},
                       size_t{8},
                       size_t{kCheckBlockSize},
                       size_t{kCheckBlockSize + 5},
                       made.size() - image - 20})
        cases.push_back({"cut", Bytes(made.begin(), made.end() - cut)});
    cases.push_back({"one byte more", made});
    cases.back().program.push_back(0);
    cases.push_back({"its block twice", made});
    cases.back().program.insert(cases.back().program.end(), made.end() - kCheckBlockSize, made.end());
    cases.push_back({"a data byte changed", made});
    cases.back().program[image + 5 + 5] ^= 0x40;  // the first record's first data byte
    cases.push_back({"an offset byte changed", made});
    cases.back().program[image + 5 + 2] ^= 0x01;
    for (const Case& c : cases) {
        WriteFile(dir.Path("mypatch.exe"), c.program);
        std::filesystem::remove(window.chosen + "_backup");
        WriteFile(window.chosen, original);
        window.messages.clear();
        window.status = kStatusWaiting;
        ASSERT_FALSE(ChooseFileFlow(window, files, session)) << c.what;
        EXPECT_EQ(window.messages, std::vector<std::string>{kMessageDamagedProgram}) << c.what;
        EXPECT_EQ(window.status, kStatusWaiting) << c.what;
        EXPECT_EQ(window.reports, 0) << c.what;
        window.messages.clear();
        ASSERT_FALSE(PatchFlow(window, files, session));
        EXPECT_EQ(window.messages, std::vector<std::string>{kMessageChooseFile}) << c.what;
        EXPECT_EQ(ReadFile(window.chosen), original) << c.what;
        EXPECT_FALSE(Exists(window.chosen + "_backup")) << c.what;
    }
}

// The program is damaged after the file was chosen (replaced by a damaged download while the
// window stood open): the patch button finds it, before the backup and the first write.
TEST_F(PatchCheck, AProgramDamagedAfterTheChoiceWritesNothing) {
    Program(true);
    WriteFile(window.chosen, original);
    ASSERT_FALSE(ChooseFileFlow(window, files, session));
    EXPECT_EQ(window.status, kStatusChosen);
    Bytes damaged = made;
    damaged[4096 + 5 + 5] ^= 0x40;
    WriteFile(dir.Path("mypatch.exe_backup"), damaged);  // the self-copy the patch flow reads
    window.messages.clear();
    ASSERT_FALSE(PatchFlow(window, files, session));
    EXPECT_EQ(window.messages, std::vector<std::string>{kMessageDamagedProgram});
    EXPECT_EQ(ReadFile(window.chosen), original);
    EXPECT_FALSE(Exists(window.chosen + "_backup"));
    window.messages.clear();
    ASSERT_FALSE(PatchFlow(window, files, session));
    EXPECT_EQ(window.messages, std::vector<std::string>{kMessageChooseFile});
}

}  // namespace
}  // namespace quillet::test
