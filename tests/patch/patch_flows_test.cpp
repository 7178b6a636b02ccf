// The choose-file and patch flows against a scripted window, with real files in temporary
// folders: a program folder, a start folder and the chosen file's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "patch/crc32.h"
#include "patch/embedded_patch.h"
#include "patch/file_records.h"
#include "patch/journal_file.h"
#include "patch/made_program.h"
#include "patch/patch_apply.h"
#include "patch/patch_flows.h"
#include "patch/target_sums.h"
#include "ui/window/grid_cells.h"
#include "platform/test/faulty_file_services.h"
#include "tests/patch/patch_test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quillet {
namespace {

using test::Bytes;
using test::Ips;
using test::TempDir;

// Plays the window: answers the dialog from a script and records what the flows show.
class ScriptedWindow final : public PatchWindow {
public:
    void SetDialogFilter(const char* filter) override { filter_ = filter; }
    void SetDialogTitle(const char* title) override { title_ = title; }
    bool ShowDialog() override {
        ++dialogs;
        // The real dialog leaves the chosen file's folder current.
        if (!folder_during_dialog.empty()) std::filesystem::current_path(folder_during_dialog);
        std::optional<std::string> answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty()) answers.pop_front();
        kept_name = answer.value_or("");
        return answer.has_value();
    }
    const char* DialogFileName() override { return kept_name.c_str(); }

    int RowCount() override { return table.RowCount(); }
    void SetRowCount(int rows) override { table.SetRowCount(rows); }
    void SetCell(int column, int row, const char* text) override { table.SetCell(column, row, text); }

    void SetStatus(const char* text, TextColour colour) override {
        status = text;
        status_colour = colour;
    }
    void SetPatchButtonEnabled(bool enabled) override { patch_button = enabled; }
    bool BackupChecked() override { return backup_checked; }
    void ShowMessage(const char* text) override { messages.push_back(text); }
    // The question joins the messages, with its answer from the script (Yes when none is left).
    bool AskYesNo(const char* text) override {
        messages.push_back(text);
        bool yes = yes_no.empty() || yes_no.front();
        if (!yes_no.empty()) yes_no.pop_front();
        return yes;
    }
    void ReportUnhandledError(const FileError& error) override { reports.push_back(error); }

    // Script and observations.
    std::deque<std::optional<std::string>> answers;
    std::deque<bool> yes_no;
    std::string folder_during_dialog;
    std::string kept_name;
    int dialogs = 0;
    window::GridCells table{5, 5, 1, 1};
    std::string status = kStatusWaiting;
    TextColour status_colour = {1, 2, 3, false};
    bool patch_button = true;
    bool backup_checked = false;
    std::vector<std::string> messages;
    std::vector<FileError> reports;
    std::string filter_, title_;
};

bool SameColour(TextColour a, TextColour b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.system == b.system;
}

class PatchFlows : public ::testing::Test {
protected:
    PatchFlows() : files(SystemFileServices()) {
        for (const char* folder : {"dl", "start", "game"})
            std::filesystem::create_directory(dir.Path(folder));
        program_path = dir.Path("dl/mypatch.exe");
        self_copy_path = dir.Path("start/mypatch.exe_backup");
        chosen_path = dir.Path("game/data.bin");
        backup_path = chosen_path + "_backup";
        files.SetModulePath(program_path.c_str());
        std::filesystem::current_path(dir.Path("start"));
        EXPECT_FALSE(StartPatchSession(files, session));
        window.folder_during_dialog = dir.Path("game");
        original = Bytes(64);
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(0xA0 + i);
        test::WriteFile(chosen_path, original);
    }

    ~PatchFlows() override { EndPatchSession(files, session); }

    void Program(const Ips& ips) { test::WriteFile(program_path, test::PatchProgram(ips)); }

    FileError Choose() {
        window.answers.push_back(chosen_path);
        return ChooseFileFlow(window, files, session);
    }
    FileError Cancel() {
        window.answers.push_back(std::nullopt);
        return ChooseFileFlow(window, files, session);
    }
    FileError Patch() { return PatchFlow(window, files, session); }
    // Files the session keeps open between the flows: the self-copy it holds.
    int HeldFiles() const { return session.holding ? 1 : 0; }

    std::vector<std::string> Row(int row) {
        std::vector<std::string> cells;
        for (int column = 0; column < kRecordColumns; ++column)
            cells.push_back(window.table.Cell(column, row));
        return cells;
    }

    TempDir dir;
    FaultyFileServices files;
    PatchSession session{};
    ScriptedWindow window;
    std::string program_path, self_copy_path, chosen_path, backup_path;
    Bytes original;
};

const Ips kTypical = [] {
    Ips ips;
    ips.Data(0x10, {1, 2, 3}).Run(0x20, 4, 0xEE).Run(0x30, 0, 0x55).Data(0x50, {9, 9}).End();
    return ips;
}();

constexpr uint32_t kIoDeviceError = 1117;  // a failure the user cannot put right
const std::string kOwnFailed = "Резервная копия файла mypatch.exe_backup не создана!";

TEST_F(PatchFlows, PatchBeforeAnyChoiceOnlyAsksForAFile) {
    Program(kTypical);
    EXPECT_FALSE(Patch());
    EXPECT_EQ(window.messages, std::vector<std::string>{"Выберите оригинальный файл!"});
    EXPECT_EQ(window.table.RowCount(), 5);
    EXPECT_TRUE(window.patch_button);
    EXPECT_EQ(window.status, kStatusWaiting);
    EXPECT_EQ(test::ReadFile(chosen_path), original);
    EXPECT_FALSE(test::Exists(self_copy_path));
}

TEST_F(PatchFlows, ChoosingListsTheRecordsWithoutTouchingTheFile) {
    Program(kTypical);
    EXPECT_FALSE(Choose());
    EXPECT_EQ(window.filter_, "Any file (*.*)|*.*");
    EXPECT_EQ(window.title_, " Пожалуйста, откройте оригинальный файл...");
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.reports.empty());
    EXPECT_EQ(session.file_chosen, 1);
    ASSERT_EQ(window.table.RowCount(), 4);
    EXPECT_EQ(window.table.FixedRows(), 0);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"1", "10", "12", "Execute", ""}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"2", "20", "23", "Execute", ""}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"3", "30", "2F", "Execute", ""}));
    EXPECT_EQ(Row(3), (std::vector<std::string>{"4", "50", "51", "Execute", ""}));
    EXPECT_TRUE(window.patch_button);
    EXPECT_EQ(window.status, "     Статус: файл выбран!");
    EXPECT_TRUE(SameColour(window.status_colour, {0, 0, 255, false}));
    EXPECT_EQ(test::ReadFile(chosen_path), original);
    EXPECT_EQ(test::ReadFile(self_copy_path), test::ReadFile(program_path))
        << "the self-copy stays for the patch flow";
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), dir.Path("start")));
    EXPECT_EQ(files.OpenFiles(), HeldFiles());
}

// The self-copy is held open through the services the flows were given; ending the session
// closes it through them too, not through the system's own.
TEST_F(PatchFlows, EndingTheSessionClosesTheHeldSelfCopyThroughItsServices) {
    Program(kTypical);
    ASSERT_FALSE(Choose());
    ASSERT_TRUE(session.holding) << "the self-copy is held while the flows may use it";
    EXPECT_EQ(files.OpenFiles(), 1);
    EndPatchSession(files, session);
    EXPECT_FALSE(session.holding);
    EXPECT_EQ(files.OpenFiles(), 0);
}

TEST_F(PatchFlows, PatchWithBackupWritesTheRecordsAndRemovesTheSelfCopy) {
    Program(kTypical);
    window.backup_checked = true;
    test::WriteFile(backup_path, Bytes(3, 1));  // an older backup is replaced
    ASSERT_FALSE(Choose());
    EXPECT_FALSE(Patch());
    EXPECT_TRUE(window.reports.empty());
    EXPECT_EQ(
        window.messages,
        (std::vector<std::string>{"Создана резервная копия файла: data.bin_backup", "Операция завершена!"}));
    EXPECT_EQ(test::ReadFile(backup_path), original);
    EXPECT_EQ(test::ReadFile(chosen_path), test::ReferenceApply(original, kTypical.bytes()));
    EXPECT_FALSE(test::Exists(self_copy_path));
    EXPECT_FALSE(window.patch_button);
    EXPECT_EQ(window.status, "     Статус: выполнено!");
    EXPECT_TRUE(SameColour(window.status_colour, {0, 128, 0, false}));
    EXPECT_EQ(session.file_chosen, 1) << "a successful patch leaves the flag set";
    EXPECT_EQ(window.table.RowCount(), 4);
    EXPECT_EQ(Row(3), (std::vector<std::string>{"4", "50", "51", "Execute", ""}));
    EXPECT_EQ(files.OpenFiles(), 0);

    // Choosing and patching again writes the records again: the same file.
    window.messages.clear();
    window.backup_checked = false;
    ASSERT_FALSE(Choose());
    EXPECT_TRUE(window.patch_button);
    EXPECT_FALSE(Patch());
    EXPECT_EQ(window.messages, std::vector<std::string>{"Операция завершена!"});
    EXPECT_EQ(test::ReadFile(chosen_path), test::ReferenceApply(original, kTypical.bytes()));
}

#ifndef _WIN32
// A backup or self-copy name that is a link (to the chosen file itself, to the program, or
// to any other file) is taken over by the new copy; nothing is written through it.
TEST_F(PatchFlows, CopiesReplaceLinksAtTheirNamesAndNeverWriteThroughThem) {
    Program(kTypical);
    Bytes program = test::ReadFile(program_path);
    std::string other = dir.Path("other.bin");
    test::WriteFile(other, Bytes(40, 0x77));
    std::filesystem::create_symlink(program_path, self_copy_path);
    std::filesystem::create_symlink(chosen_path, backup_path);
    ASSERT_FALSE(Choose());
    EXPECT_FALSE(std::filesystem::is_symlink(self_copy_path));
    EXPECT_EQ(test::ReadFile(program_path), program);
    window.backup_checked = true;
    EXPECT_FALSE(Patch());
    EXPECT_EQ(
        window.messages,
        (std::vector<std::string>{"Создана резервная копия файла: data.bin_backup", "Операция завершена!"}));
    EXPECT_EQ(test::ReadFile(chosen_path), test::ReferenceApply(original, kTypical.bytes()));
    EXPECT_FALSE(std::filesystem::is_symlink(backup_path));
    EXPECT_EQ(test::ReadFile(backup_path), original);

    std::filesystem::remove(backup_path);
    std::filesystem::create_hard_link(other, backup_path);
    test::WriteFile(chosen_path, original);
    ASSERT_FALSE(Choose());
    EXPECT_FALSE(Patch());
    EXPECT_EQ(test::ReadFile(backup_path), original);
    EXPECT_EQ(test::ReadFile(other), Bytes(40, 0x77)) << "the other name of the file keeps its bytes";
}
#endif

// A backup cut short by a full disk: the older backup stays as it was, no fragment is left,
// the message says the backup was not made, and the patch goes on.
TEST_F(PatchFlows, ABackupCutShortKeepsTheOlderOneAndLeavesNoFragment) {
    Program(kTypical);
    original = Bytes(300000, 0x3C);
    test::WriteFile(chosen_path, original);
    Bytes older(1000, 0x11);
    test::WriteFile(backup_path, older);
    ASSERT_FALSE(Choose());
    window.backup_checked = true;
    files.LimitWrites(100000);
    EXPECT_FALSE(Patch());
    EXPECT_EQ(
        window.messages,
        (std::vector<std::string>{"Резервная копия файла data.bin_backup не создана! Продолжить без неё?",
                                  "Операция завершена!"}));
    EXPECT_EQ(test::ReadFile(backup_path), older);
    EXPECT_EQ(test::ReadFile(chosen_path), test::ReferenceApply(original, kTypical.bytes()));
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir.Path("game")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"data.bin", "data.bin_backup"}));
}

TEST_F(PatchFlows, ACancelledDialogClearsTheFlagAndKeepsTheRest) {
    Program(kTypical);
    ASSERT_FALSE(Choose());
    EXPECT_FALSE(Cancel());
    EXPECT_EQ(window.messages, std::vector<std::string>{"Выберите оригинальный файл!"});
    EXPECT_EQ(session.file_chosen, 0);
    EXPECT_EQ(window.kept_name, "");
    EXPECT_TRUE(window.patch_button);
    EXPECT_EQ(window.status, kStatusChosen);
    EXPECT_EQ(window.table.RowCount(), 4);
    EXPECT_FALSE(Patch());
    EXPECT_EQ(window.messages.back(), "Выберите оригинальный файл!");
    EXPECT_EQ(test::ReadFile(chosen_path), original);
}

TEST_F(PatchFlows, NoMarkerIsTheInvalidPatchOutcome) {
    struct Case {
        const char* name;
        Bytes program;
    } cases[] = {
        {"an image without a patch", Bytes(5000, 0x41)},
        {"shorter than nine bytes", Bytes{0, 0, 0, 0, 'P', 'A', 'T', 'C'}},
        {"three zeros before the header", test::Text("MZ\x01\x00\x00\x00PATCHEOF")},
    };
    for (const Case& c : cases) {
        window.messages.clear();
        window.table.SetRowCount(5);
        window.status = "before";
        window.patch_button = false;
        test::WriteFile(program_path, c.program);
        EXPECT_FALSE(Choose()) << c.name;
        EXPECT_EQ(window.messages, std::vector<std::string>{"Неправильный IPS файл!"}) << c.name;
        EXPECT_EQ(session.file_chosen, 0) << c.name;
        EXPECT_EQ(window.table.RowCount(), 1) << c.name;
        EXPECT_FALSE(window.patch_button) << c.name;
        EXPECT_EQ(window.status, "before") << c.name;
        EXPECT_EQ(files.OpenFiles(), HeldFiles()) << c.name << ": the self-copy is closed";
    }
}

TEST_F(PatchFlows, InvalidPatchInThePatchFlowComesAfterTheBackup) {
    Program(kTypical);
    ASSERT_FALSE(Choose());
    test::WriteFile(self_copy_path, Bytes(100, 1));  // the self-copy lost its patch
    window.backup_checked = true;
    EXPECT_FALSE(Patch());
    EXPECT_EQ(window.messages,
              (std::vector<std::string>{"Создана резервная копия файла: data.bin_backup",
                                        "Неправильный IPS файл!"}));
    EXPECT_EQ(session.file_chosen, 0);
    EXPECT_EQ(window.table.RowCount(), 1);
    EXPECT_TRUE(window.patch_button);
    EXPECT_EQ(window.status, kStatusChosen);
    EXPECT_EQ(test::ReadFile(chosen_path), original);
    EXPECT_TRUE(test::Exists(self_copy_path));
}

TEST_F(PatchFlows, FailedCopiesAreReportedAndTheFlowsGoOn) {
    Program(kTypical);
    // The self-copy cannot be made anywhere: an older one from an earlier run is read unchanged.
    test::WriteFile(self_copy_path, test::PatchProgram(Ips().Data(1, {5}).End()));
    files.FailPath(FileOp::kDelete, "mypatch.exe_backup", kFileErrorAccessDenied);
    files.FailPath(FileOp::kRename, "", kFileErrorAccessDenied);
    ASSERT_FALSE(Choose());
    EXPECT_EQ(window.messages, std::vector<std::string>{kOwnFailed});
    EXPECT_EQ(window.table.RowCount(), 1);
    EXPECT_EQ(Row(0)[1], "1");
    files.ClearFaults();

    // The backup cannot be made: the question, and with Yes the patch goes on without one.
    files.FailPath(FileOp::kRename, "data.bin_backup", kFileErrorAccessDenied);
    window.backup_checked = true;
    window.messages.clear();
    window.yes_no = {true};
    EXPECT_FALSE(Patch());
    EXPECT_EQ(
        window.messages,
        (std::vector<std::string>{"Резервная копия файла data.bin_backup не создана! Продолжить без неё?",
                                  "Операция завершена!"}));
    Bytes expected = original;
    expected[1] = 5;
    EXPECT_EQ(test::ReadFile(chosen_path), expected);
    EXPECT_FALSE(test::Exists(backup_path));
}

// Points the system's temporary folder at `path` ("" puts the usual one back).
void SetTemporaryFolder(const std::string& path) {
#ifdef _WIN32
    _putenv_s("TMP", path.c_str());
#else
    if (path.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", path.c_str(), 1);
#endif
}

// A start folder that cannot be written: the self-copy is made in the temporary folder under
// a name of its own, read by both flows and gone after the patch; the texts are the usual ones.
TEST_F(PatchFlows, ASelfCopyThatCannotBeMadeInTheStartFolderGoesToTheTemporaryFolder) {
    Program(kTypical);
    SetTemporaryFolder(dir.Path("game"));
    files.FailPath(FileOp::kRename, "mypatch.exe_backup", kFileErrorAccessDenied);
    ASSERT_FALSE(Choose());
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.status, kStatusChosen);
    ASSERT_NE(session.self_copy, nullptr);
    std::string temp = session.self_copy;
    EXPECT_EQ(test::ReadFile(temp), test::ReadFile(program_path));
    EXPECT_FALSE(test::Exists(self_copy_path));
    EXPECT_FALSE(Patch());
    EXPECT_EQ(window.messages, std::vector<std::string>{"Операция завершена!"});
    EXPECT_NE(test::ReadFile(chosen_path), original);
    EXPECT_FALSE(test::Exists(temp));
    // A choice and a close: the close deletes the temporary self-copy.
    ASSERT_FALSE(Choose());
    ASSERT_NE(session.self_copy, nullptr);
    temp = session.self_copy;
    EXPECT_TRUE(DeleteSelfCopy(files, session));
    EXPECT_FALSE(test::Exists(temp));
    SetTemporaryFolder("");
}

TEST_F(PatchFlows, ASelfCopyThatCannotBeDeletedIsReportedAndTheFlowEnds) {
    Program(kTypical);
    ASSERT_FALSE(Choose());
    files.FailPath(FileOp::kDelete, "mypatch.exe_backup", kFileErrorAccessDenied);
    EXPECT_FALSE(Patch());
    EXPECT_EQ(window.messages, (std::vector<std::string>{kOwnFailed, "Операция завершена!"}));
    EXPECT_FALSE(window.patch_button);
    EXPECT_EQ(window.status, kStatusDone);
    EXPECT_TRUE(test::Exists(self_copy_path));
    files.ClearFaults();
    EXPECT_TRUE(DeleteSelfCopy(files, session)) << "the close query tries again";
    EXPECT_FALSE(test::Exists(self_copy_path));
    EXPECT_FALSE(DeleteSelfCopy(files, session));
}

TEST_F(PatchFlows, DeleteSelfCopyWorksFromAnotherCurrentFolder) {
    Program(kTypical);
    ASSERT_FALSE(Choose());
    std::filesystem::current_path(dir.Path("game"));
    EXPECT_TRUE(DeleteSelfCopy(files, session));
    EXPECT_FALSE(test::Exists(self_copy_path));
}

// The start directory has no length limit of its own: a folder far longer than any fixed
// path buffer still gets the self-copy made and deleted there, whatever the dialog made
// current. (Windows itself keeps current directories short, so this runs where the system
// allows long ones.)
TEST_F(PatchFlows, ALongStartDirectoryWorksLikeAnyOther) {
#ifdef _WIN32
    GTEST_SKIP() << "the system limits the current directory's length";
#else
    std::string start = dir.Path("start");
    for (int level = 0; level < 12; ++level) start += "/" + std::string(200, static_cast<char>('a' + level));
    ASSERT_GT(start.size(), 2 * kPathCapacity);
    std::filesystem::create_directories(start);
    std::filesystem::current_path(start);
    ASSERT_FALSE(StartPatchSession(files, session));
    EXPECT_EQ(std::string(session.start_directory), std::filesystem::current_path().generic_string());
    self_copy_path = start + "/mypatch.exe_backup";

    Program(kTypical);
    EXPECT_FALSE(Choose());
    EXPECT_EQ(test::ReadFile(self_copy_path), test::ReadFile(program_path));
    EXPECT_FALSE(Patch());
    EXPECT_FALSE(test::Exists(self_copy_path)) << "deleted in the long start directory";
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), start));
    EXPECT_EQ(window.messages.back(), kMessageDone);
#endif
}

// The chosen path is used whole, however long: the patch flow writes (and backs up) the file
// the dialog chose, as the choose-file flow opened it.
TEST_F(PatchFlows, ALongChosenPathIsPatchedWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "the system limits the length of paths";
#else
    std::string folder = dir.Path("game");
    for (int level = 0; level < 8; ++level) folder += "/" + std::string(200, static_cast<char>('a' + level));
    std::filesystem::create_directories(folder);
    chosen_path = folder + "/data.bin";
    backup_path = chosen_path + "_backup";
    ASSERT_GT(chosen_path.size(), kPathCapacity + 200);
    test::WriteFile(chosen_path, original);
    Program(kTypical);
    window.backup_checked = true;
    ASSERT_FALSE(Choose());
    EXPECT_FALSE(Patch());
    EXPECT_TRUE(window.reports.empty());
    EXPECT_EQ(test::ReadFile(chosen_path), test::ReferenceApply(original, kTypical.bytes()));
    EXPECT_EQ(test::ReadFile(backup_path), original);
#endif
}

// The patch program never holds its self-copy whole (a 32-bit process, a patch of up to a
// gigabyte): for a patch of many records after an image larger than its record buffer, no read
// of the self-copy in either flow takes more than that buffer, and the self-copy is read as a
// stream: the image searched once, the records read a bounded number of times (the walk, the
// parts planned for the journal's sum, the journal and the writes, and the data written). Of
// the chosen file: one sum for its journal and no more than the records cover.
TEST_F(PatchFlows, TheSelfCopyIsReadThroughABoundedBufferAndTheRecordsABoundedNumberOfTimes) {
    Ips ips;
    for (uint32_t i = 0; i < 3000; ++i) {
        ips.Data(i * 97, Bytes(1 + i % 60, static_cast<uint8_t>(i)));
    }
    ips.Run(400000, 30000, 7).End();
    Bytes program = test::PatchProgram(ips, 300000);
    ASSERT_GT(program.size(), kFileRecordsBuffer);
    const uint64_t image = program.size() - ips.bytes().size();
    const uint64_t records = ips.bytes().size();
    test::WriteFile(program_path, program);
    test::WriteFile(chosen_path, Bytes(500000, 3));
    ASSERT_FALSE(Choose());
    EXPECT_LE(files.LargestReadFrom("mypatch.exe_backup"), kFileRecordsBuffer);
    const uint64_t chosen_reads = files.BytesReadFrom("mypatch.exe_backup");
    EXPECT_LE(chosen_reads, image + 64 * 1024 + kProgramHeadBytes + 2 * records) << "searched once, walked";
    uint64_t target_read = files.BytesReadFrom("data.bin");
    EXPECT_FALSE(Patch());
    EXPECT_LE(files.LargestReadFrom("mypatch.exe_backup"), kFileRecordsBuffer);
    EXPECT_LE(files.BytesReadFrom("mypatch.exe_backup") - chosen_reads,
              image + 64 * 1024 + kProgramHeadBytes + 5 * records)
        << "searched once, the records a bounded number of times";
    EXPECT_EQ(files.Calls(FileOp::kRead), 0u);
    // Besides that sum, the stretches written: read once for the journal (128 KiB read ahead at
    // a time, so up to a window past each of the two far-apart groups) and once to be written.
    EXPECT_LE(files.BytesReadFrom("data.bin") - target_read,
              500000 + 2 * (3000u * 97 + 30000) + 2 * 128 * 1024)
        << "only the stretches written";
    EXPECT_EQ(test::ReadFile(chosen_path), test::ReferenceApply(Bytes(500000, 3), ips.bytes()));
    EXPECT_EQ(window.table.RowCount(), 3001);
}

// A close that fails in the patch flow: only the chosen file's own close, the very last, can
// come after the writes; every other one finds the chosen file untouched.
TEST_F(PatchFlows, AFailingCloseBeforeTheLastLeavesTheFileUntouched) {
    Program(kTypical);
    Bytes patched = test::ReferenceApply(original, kTypical.bytes());
    int patched_reports = 0;
    for (uint32_t nth = 1; nth <= 8; ++nth) {
        test::WriteFile(chosen_path, original);
        ASSERT_FALSE(Choose());
        window.reports.clear();
        files.FailCall(FileOp::kClose, 1117, nth);
        FileError error = Patch();
        files.ClearFaults();
        if (error.code != 1117) continue;
        Bytes result = test::ReadFile(chosen_path);
        EXPECT_TRUE(result == original || result == patched) << "close " << nth;
        if (result == patched) ++patched_reports;
    }
    EXPECT_LE(patched_reports, 1) << "a failure reported after the writes other than the chosen file's close";
}

// I/O failures other than the chosen file's ordinary mishaps end the flow through the report
// with the failure's code.
TEST_F(PatchFlows, IoFailuresAreReported) {
    Program(kTypical);
    // The chosen file cannot be opened for a reason the user cannot put right: no record is listed.
    files.FailPath(FileOp::kOpen, "data.bin", kFileErrorTooManyOpen);
    Choose();
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_EQ(window.reports[0].code, kFileErrorTooManyOpen);
    EXPECT_NE(window.reports[0].where, nullptr);
    EXPECT_EQ(window.table.RowCount(), 1);
    EXPECT_EQ(window.status, kStatusWaiting);
    EXPECT_EQ(files.OpenFiles(), HeldFiles());
    files.ClearFaults();

    // The chosen file has gone by the time of the patch flow.
    ASSERT_FALSE(Choose());
    std::filesystem::remove(chosen_path);
    window.reports.clear();
    EXPECT_EQ(Patch().code, kFileErrorNotFound);
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_FALSE(test::Exists(chosen_path)) << "opening never creates";

    // No self-copy at all: the close query removed it.
    test::WriteFile(chosen_path, original);
    ASSERT_TRUE(DeleteSelfCopy(files, session));
    window.reports.clear();
    EXPECT_EQ(Patch().code, kFileErrorNotFound);

    // Some other failure while searching, by its number.
    ASSERT_FALSE(Choose());
    files.FailCall(FileOp::kReadSome, kFileErrorSharingViolation);
    window.reports.clear();
    EXPECT_EQ(Patch().code, kFileErrorSharingViolation);
    EXPECT_EQ(test::ReadFile(chosen_path), original);
    EXPECT_EQ(files.OpenFiles(), HeldFiles());
}

TEST_F(PatchFlows, ACutPatchFailsWithEndOfFileBeforeTheFileChanges) {
    Ips cut;
    cut.Data(0x10, {1, 2, 3}).Data(0x20, {4, 5, 6, 7});
    Bytes program = test::PatchProgram(cut);
    program.erase(program.end() - 2, program.end());  // cut inside the second record's data
    test::WriteFile(program_path, program);
    EXPECT_EQ(Choose().code, kFileErrorEndOfFile);
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_EQ(window.table.RowCount(), 3) << "listed up to the cut";
    EXPECT_EQ(Row(1)[1], "20");
    EXPECT_EQ(window.status, kStatusWaiting);

    // A patch flow over a cut self-copy writes nothing.
    session.file_chosen = 1;
    window.kept_name = chosen_path;
    window.reports.clear();
    uint32_t writes = files.Calls(FileOp::kWriteAt) + files.Calls(FileOp::kWrite);  // the self-copy's
    EXPECT_EQ(Patch().code, kFileErrorEndOfFile);
    EXPECT_EQ(test::ReadFile(chosen_path), original);
    EXPECT_EQ(files.Calls(FileOp::kWriteAt) + files.Calls(FileOp::kWrite), writes);
    EXPECT_TRUE(test::Exists(self_copy_path)) << "left on disk";
}

TEST_F(PatchFlows, AFailingWritePutsTheFileBackBeforeTheReport) {
    Ips ips;
    ips.Data(0x08, Bytes(8, 1)).Data(0x40000, Bytes(16, 2)).Run(0x80000, 100, 3).Data(0x20, {4}).End();
    Program(ips);
    window.backup_checked = true;
    ASSERT_FALSE(Choose());
    // Journal entries, then the chosen file's writes: the third of these fails.
    uint32_t journal_writes = 2;
    files.FailCall(FileOp::kWriteAt, kIoDeviceError, journal_writes + 3);
    EXPECT_EQ(Patch().code, kIoDeviceError);
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_EQ(test::ReadFile(chosen_path), original) << "bytes and length as before";
    EXPECT_EQ(test::ReadFile(backup_path), original);
    EXPECT_FALSE(test::Exists(chosen_path + ".quillet-journal"))
        << "the journal goes once it has put the file back";
    EXPECT_TRUE(test::Exists(self_copy_path));
    EXPECT_EQ(window.status, kStatusChosen);
    EXPECT_EQ(window.messages.back(), "Создана резервная копия файла: data.bin_backup");
}

TEST_F(PatchFlows, WriteRulesEdgeCases) {
    struct Case {
        const char* name;
        Ips ips;
        int rows;
    } cases[] = {
        {"growth beyond the end", Ips().Data(200, {7, 7}).End(), 1},
        {"empty run", Ips().Run(3, 0, 1).End(), 1},
        {"end marker in the middle", Ips().Data(0, {1}).End().Data(1, {2}).End(), 1},
        {"truncation length after the end", Ips().Data(0, {1}).End().Raw({0, 0, 4}), 1},
        {"later records over earlier ones", Ips().Data(0, {1, 1, 1}).Data(1, {2}).End(), 2},
    };
    for (Case& c : cases) {
        test::WriteFile(chosen_path, original);
        Program(c.ips);
        window.messages.clear();
        ASSERT_FALSE(Choose()) << c.name;
        EXPECT_EQ(window.table.RowCount(), c.rows) << c.name;
        ASSERT_FALSE(Patch()) << c.name;
        EXPECT_EQ(test::ReadFile(chosen_path), test::ReferenceApply(original, c.ips.bytes())) << c.name;
        EXPECT_EQ(window.messages.back(), "Операция завершена!");
    }
    EXPECT_EQ(test::ReadFile(chosen_path).size(), original.size());
}

TEST_F(PatchFlows, APatchWithoutRecordsLeavesTheEndMarkersRow) {
    Program(Ips().End());
    ASSERT_FALSE(Choose());
    ASSERT_EQ(window.table.RowCount(), 1);
    EXPECT_EQ(Row(0)[0], "1");
    EXPECT_EQ(Row(0)[1], "454F46");
    ASSERT_FALSE(Patch());
    EXPECT_EQ(test::ReadFile(chosen_path), original);
}

TEST_F(PatchFlows, TheFirstMarkerInTheFileIsTaken) {
    Bytes program = test::PatchProgram(Ips().Data(0, {0x11}).End());
    // An earlier marker inside the image: whatever follows it is read as records.
    Bytes early = Ips().Data(1, {0x22}).End().bytes();
    Bytes marker = {0, 0, 0, 0};
    marker.insert(marker.end(), early.begin(), early.end());
    std::copy(marker.begin(), marker.end(), program.begin() + 100);
    test::WriteFile(program_path, program);
    ASSERT_FALSE(Choose());
    EXPECT_EQ(Row(0)[1], "1");
    ASSERT_FALSE(Patch());
    Bytes expected = original;
    expected[1] = 0x22;
    EXPECT_EQ(test::ReadFile(chosen_path), expected);
}

// A backup that cannot be made is a question: No leaves the file, and the choice, as they were
// and no fragment of the copy behind; Yes patches without it.
TEST_F(PatchFlows, ABackupThatCannotBeMadeAsksWhetherToGoOn) {
    Program(kTypical);
    ASSERT_FALSE(Choose());
    window.backup_checked = true;
    files.LimitWrites(10);
    window.yes_no = {false};
    EXPECT_FALSE(Patch());
    EXPECT_EQ(
        window.messages,
        std::vector<std::string>{"Резервная копия файла data.bin_backup не создана! Продолжить без неё?"});
    EXPECT_EQ(test::ReadFile(chosen_path), original);
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir.Path("game")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"data.bin"});
    EXPECT_EQ(session.file_chosen, 1) << "room can be made and the button pressed again";
    EXPECT_EQ(window.status, kStatusChosen);
    EXPECT_TRUE(window.reports.empty());
    EXPECT_EQ(files.OpenFiles(), HeldFiles());

    window.messages.clear();
    files.LimitWrites(10);
    window.yes_no = {true};
    EXPECT_FALSE(Patch());
    EXPECT_EQ(window.messages.back(), "Операция завершена!");
    EXPECT_EQ(test::ReadFile(chosen_path), test::ReferenceApply(original, kTypical.bytes()));
    EXPECT_FALSE(test::Exists(backup_path));
}

// A folder that takes no journal beside the chosen file: nothing is written, however few bytes
// the patch covers (the rollback never goes to memory in proportion to the patch); the user is
// told the file cannot be written, and the choice is cleared.
TEST_F(PatchFlows, WithoutAJournalNothingIsWritten) {
    const std::string no_access = "Файл data.bin нельзя изменить: нет доступа на запись.";
    const Bytes large(9u << 20, 5);
    for (uint64_t covered : {uint64_t{60000}, uint64_t{9u << 20}}) {
        Ips ips;
        for (uint64_t at = 0; at < covered; at += 60000) ips.Run(static_cast<uint32_t>(at), 60000, 9);
        ips.End();
        Program(ips);
        test::WriteFile(chosen_path, large);
        window.messages.clear();
        window.reports.clear();
        ASSERT_FALSE(Choose()) << covered;
        // The journal is the only new file the patch flow makes.
        files.FailPath(FileOp::kCreateNew, "", kFileErrorAccessDenied);
        FileError error = Patch();
        files.ClearFaults();
        EXPECT_FALSE(error) << covered;
        EXPECT_TRUE(test::ReadFile(chosen_path) == large) << covered;
        EXPECT_FALSE(test::Exists(chosen_path + ".quillet-journal")) << covered;
        ASSERT_FALSE(window.messages.empty()) << covered;
        EXPECT_EQ(window.messages.back(), no_access) << covered;
        EXPECT_TRUE(window.reports.empty()) << covered;
        EXPECT_EQ(window.status, kStatusWaiting) << covered;
    }
}

// The chosen file in use, not writable or on a full disk: a message naming it, the file as it
// was, the choice cleared and nothing reported; in either flow, wherever the failure comes.
TEST_F(PatchFlows, TheChosenFilesOrdinaryMishapsAreToldAndTheFlowEnds) {
    const std::string in_use = "Файл data.bin занят другой программой. Закройте её и попробуйте снова.";
    const std::string no_access = "Файл data.bin нельзя изменить: нет доступа на запись.";
    const std::string disk_full = "На диске не хватает места для файла data.bin.";
    struct Case {
        const char* what;
        bool at_choice;  // the failure comes in the choose-file flow
        FileOp op;
        uint32_t code;
        const std::string& message;
    } cases[] = {
        {"in use at the choice", true, FileOp::kOpen, kFileErrorSharingViolation, in_use},
        {"locked at the choice", true, FileOp::kOpen, kFileErrorLockViolation, in_use},
        {"read-only at the choice", true, FileOp::kOpen, kFileErrorAccessDenied, no_access},
        {"read-only medium at the choice", true, FileOp::kOpen, kFileErrorWriteProtected, no_access},
        {"in use when patched", false, FileOp::kOpen, kFileErrorSharingViolation, in_use},
        {"read-only when patched", false, FileOp::kOpen, kFileErrorAccessDenied, no_access},
        {"disk full while it grows", false, FileOp::kSetSize, kFileErrorDiskFull, disk_full},
    };
    Ips growing;
    growing.Data(0x10, {1, 2, 3}).Run(0x2000, 500, 0xEE).End();
    Program(growing);
    for (const Case& c : cases) {
        test::WriteFile(chosen_path, original);
        window.messages.clear();
        window.reports.clear();
        if (!c.at_choice) {
            ASSERT_FALSE(Choose()) << c.what;
        }
        // Opening the chosen file for the check, but not the self-copy for the patch.
        files.FailPath(c.op, c.op == FileOp::kSetSize ? "" : "data.bin", c.code);
        if (c.op == FileOp::kSetSize) files.FailCall(FileOp::kSetSize, c.code);
        FileError error = c.at_choice ? Choose() : Patch();
        files.ClearFaults();
        EXPECT_FALSE(error) << c.what;
        EXPECT_TRUE(window.reports.empty()) << c.what;
        EXPECT_EQ(window.messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(test::ReadFile(chosen_path), original) << c.what;
        EXPECT_FALSE(test::Exists(chosen_path + kJournalSuffix)) << c.what;
        EXPECT_EQ(session.file_chosen, 0) << c.what;
        EXPECT_EQ(window.status, kStatusWaiting) << c.what;
        EXPECT_TRUE(window.status_colour.system) << c.what;
        EXPECT_EQ(files.OpenFiles(), HeldFiles()) << c.what;
        // Put right, the same file is chosen and patched.
        ASSERT_FALSE(Choose()) << c.what;
        EXPECT_EQ(window.status, kStatusChosen) << c.what;
    }
}

// A refused file clears the choice, and the status line says so.
TEST_F(PatchFlows, ARefusedFileTakesTheStatusBackToWaiting) {
    Program(kTypical);
    ASSERT_FALSE(Choose());
    ASSERT_EQ(window.status, kStatusChosen);
    // The chosen file in use by the time of the patch: refused, not reported.
    files.FailPath(FileOp::kOpen, "data.bin", kFileErrorSharingViolation);
    EXPECT_FALSE(Patch());
    files.ClearFaults();
    EXPECT_EQ(window.status, kStatusWaiting);
    EXPECT_TRUE(SameColour(window.status_colour, kStatusWaitingColour));
}

// What a patch cut off half-way leaves (the journal beside a half-written file) is put back
// when the file is chosen again, with its message, before the flow goes on as usual.
TEST_F(PatchFlows, AJournalBesideTheChosenFileIsPutBackFirst) {
    Ips ips;
    ips.Data(0x08, Bytes(8, 1)).Run(0x30, 40, 3).Data(0x200, Bytes(16, 2)).End();
    Program(ips);
    {
        Bytes records(ips.bytes().begin() + kPatchHeaderSize, ips.bytes().end());
        PatchSource source{FileBytes{records.data(), records.size(), kNoView, nullptr},
                           PatchFormat::kIps,
                           {},
                           {},
                           {},
                           kCrc32Start};
        ASSERT_FALSE(WalkAndPlan(files, source, nullptr, nullptr));
        FileHandle target = kNoFile;
        ASSERT_FALSE(files.Open(chosen_path.c_str(), &target));
        TargetSums sums{};
        ASSERT_FALSE(SumTarget(files, target, source, &sums, false));
        ASSERT_FALSE(SaveJournal(files, target, source, (chosen_path + kJournalSuffix).c_str(), sums.crc));
        files.Close(target);
        std::free(source.plan.pieces);
    }
    Bytes half = test::ReferenceApply(original, ips.bytes());
    half.resize(0x100);  // the writes got as far as the run, and the length of the last record
    half.resize(0x210, 0);
    test::WriteFile(chosen_path, half);

    ASSERT_FALSE(Choose());
    EXPECT_TRUE(window.reports.empty());
    EXPECT_EQ(window.messages,
              std::vector<std::string>{"Прерванный патч файла data.bin отменён: файл восстановлен."});
    EXPECT_EQ(test::ReadFile(chosen_path), original);
    EXPECT_FALSE(test::Exists(chosen_path + kJournalSuffix));
    EXPECT_EQ(window.status, kStatusChosen);
    ASSERT_FALSE(Patch());
    EXPECT_EQ(test::ReadFile(chosen_path), test::ReferenceApply(original, ips.bytes()));
    EXPECT_FALSE(test::Exists(chosen_path + kJournalSuffix))
        << "the patch's own journal goes after its writes";
}

#ifndef _WIN32
// A real short write: the patch flow in a child process that may not make files longer than a
// limit. The flow tells of the full disk, and the chosen file is as it was.
TEST_F(PatchFlows, AFileSizeLimitDuringThePatchIsRolledBack) {
    Ips ips;
    ips.Data(0, Bytes(32, 1)).Data(1000, Bytes(100, 2)).Run(20000, 30000, 3).End();
    Program(ips);
    ASSERT_FALSE(Choose());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {30000, 30000};
        setrlimit(RLIMIT_FSIZE, &limit);
        FileError error = Patch();
        bool told = window.messages.size() == 1 &&
                    window.messages[0] == "На диске не хватает места для файла data.bin.";
        _exit(!error && window.reports.empty() && told && !session.file_chosen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::ReadFile(chosen_path), original);
    EXPECT_TRUE(test::Exists(self_copy_path));
}
#endif

}  // namespace
}  // namespace quillet
