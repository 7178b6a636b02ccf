#include "patch/patch_flows.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "patch/embedded_patch.h"
#include "patch/hex_text.h"
#include "patch/patch_apply.h"
#include "patch/record_table.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

// A text from malloc, freed when it goes.
struct OwnedText {
    char* text;
    ~OwnedText() { std::free(text); }
};

// Up to three texts joined, whole, in a block from malloc; null when memory runs out.
char* Join(const char* first, const char* second, const char* third = "") {
    size_t lengths[] = {std::strlen(first), std::strlen(second), std::strlen(third)};
    auto* out = static_cast<char*>(std::malloc(lengths[0] + lengths[1] + lengths[2] + 1));
    if (!out) return nullptr;
    char* at = out;
    const char* parts[] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(at, parts[i], lengths[i]);
        at += lengths[i];
    }
    *at = '\0';
    return out;
}

// Shows the texts joined (nothing of them when memory for the message runs out).
void ShowJoined(PatchWindow& window, const char* first, const char* second, const char* third) {
    OwnedText message{Join(first, second, third)};
    window.ShowMessage(message.text ? message.text : "");
}

// "Резервная копия файла NAME_backup не создана!"
void ShowBackupFailed(PatchWindow& window, const char* name) {
    ShowJoined(window, kMessageBackupFailedBefore, name, kMessageBackupFailedAfter);
}

// "Резервная копия файла OWN_backup не создана!" for the program's own file name.
void ShowSelfCopyFailed(PatchWindow& window, FileServices& files) {
    char module[kPathCapacity];
    ShowBackupFailed(window, files.ModulePath(module, sizeof(module)) ? "" : FileNameOf(module));
}

// Closes what a failing flow still holds (the program ends at the report; tests go on) and
// reports the failure.
FileError Fail(PatchWindow& window, FileServices& files, const FileError& error, FileHandle first,
               FileHandle second = kNoFile) {
    if (first != kNoFile) files.Close(first);
    if (second != kNoFile) files.Close(second);
    window.ReportUnhandledError(error);
    return error;
}

// The invalid-patch outcome: the self-copy closed, the message, the flag cleared.
FileError InvalidPatch(PatchWindow& window, FileServices& files, PatchSession& session, FileHandle self_copy) {
    FileError error = files.Close(self_copy);
    if (error) return Fail(window, files, error, kNoFile);
    window.ShowMessage(kMessageInvalidPatch);
    session.file_chosen = 0;
    return kFileOk;
}

// Lists one record of the walk in the record table: row r gets record r + 1, the end
// marker's row its number and offset only, and the row count ends one past the last record.
FileError ListRecord(void* context, const PatchRecord& record, uint32_t number) {
    auto& window = *static_cast<PatchWindow*>(context);
    int row = static_cast<int>(number) - 1;
    RecordTexts texts;
    MakeRecordTexts(number, record, &texts);
    window.SetCell(kColumnNumber, row, texts.number);
    window.SetCell(kColumnOffset, row, texts.offset);
    if (record.kind == PatchRecordKind::kEnd) return kFileOk;
    window.SetCell(kColumnLast, row, texts.last);
    window.SetCell(kColumnAction, row, kActionText);
    window.SetRowCount(window.RowCount() + 1);
    return kFileOk;
}

// Opens the self-copy and brings its embedded patch into memory. With `*found` false the
// self-copy is closed again (the invalid-patch outcome follows); on a failure it has been
// reported and nothing is left open.
FileError OpenEmbeddedPatch(PatchWindow& window, FileServices& files, FileHandle* self_copy, FileBytes* records,
                            bool* found) {
    *found = false;
    FileError error = OpenSelfCopy(files, self_copy);
    if (error) return Fail(window, files, error, kNoFile);
    error = LoadEmbeddedPatch(files, *self_copy, records, found);
    if (error) return Fail(window, files, error, *self_copy);
    return kFileOk;
}

// Closes the self-copy, then the chosen file; the first failure is reported.
FileError CloseBoth(PatchWindow& window, FileServices& files, FileHandle self_copy, FileHandle chosen) {
    FileError error = files.Close(self_copy);
    if (error) return Fail(window, files, error, chosen);
    error = files.Close(chosen);
    if (error) return Fail(window, files, error, kNoFile);
    return kFileOk;
}

// Makes the start directory current again, ignoring a failure (and a session without one).
void EnterStartDirectory(FileServices& files, const PatchSession& session) {
    if (session.start_directory) files.SetCurrentDir(session.start_directory);
}

}  // namespace

FileError StartPatchSession(FileServices& files, PatchSession& session) {
    EndPatchSession(session);
    // Most directories fit the first block; a longer one takes a few doublings, once.
    for (uint32_t capacity = kPathCapacity;; capacity *= 2) {
        auto* directory = static_cast<char*>(std::malloc(capacity));
        if (!directory) return FileError{kFileErrorNoMemory, CallSite()};
        directory[0] = '\0';
        FileError error = files.GetCurrentDir(directory, capacity);
        if (error.code == kFileErrorBufferTooSmall && capacity <= UINT32_MAX / 2) {
            std::free(directory);
            continue;
        }
        if (error) directory[0] = '\0';
        session.start_directory = directory;
        return error;
    }
}

void EndPatchSession(PatchSession& session) {
    std::free(session.start_directory);
    session.start_directory = nullptr;
    session.file_chosen = 0;
}

FileError ChooseFileFlow(PatchWindow& window, FileServices& files, PatchSession& session) {
    session.file_chosen = 0;
    window.SetDialogFilter(kDialogFilter);
    window.SetDialogTitle(kDialogTitle);
    if (window.ShowDialog()) session.file_chosen = 1;
    if (!session.file_chosen) {
        window.ShowMessage(kMessageChooseFile);
        return kFileOk;
    }
    window.SetRowCount(1);
    // The dialog may have made another folder current; the self-copy lives in the start one.
    EnterStartDirectory(files, session);
    if (!MakeSelfCopy(files)) ShowSelfCopyFailed(window, files);
    FileHandle self_copy = kNoFile;
    FileBytes records = kNoFileBytes;
    bool found = false;
    FileError error = OpenEmbeddedPatch(window, files, &self_copy, &records, &found);
    if (error) return error;
    if (!found) return InvalidPatch(window, files, session, self_copy);

    // Opened for writing only to learn early that it can be written; neither read nor changed.
    FileHandle chosen = kNoFile;
    error = files.Open(window.DialogFileName(), &chosen);
    if (!error) {
        RecordSource source = MemoryRecords(records.data, records.size);
        error = WalkRecords(source, ListRecord, &window, nullptr);
    }
    ReleaseFileBytes(files, &records);
    if (error) return Fail(window, files, error, self_copy, chosen);
    error = CloseBoth(window, files, self_copy, chosen);
    if (error) return error;
    window.SetRowCount(window.RowCount() - 1);
    window.SetPatchButtonEnabled(true);
    window.SetStatus(kStatusChosen, kStatusChosenColour);
    return kFileOk;
}

FileError PatchFlow(PatchWindow& window, FileServices& files, PatchSession& session) {
    if (!session.file_chosen) {
        window.ShowMessage(kMessageChooseFile);
        return kFileOk;
    }
    // The path as the dialog chose it, whole: the dialog's own text may change while messages
    // are shown.
    OwnedText chosen_path{Join(window.DialogFileName(), "")};
    if (!chosen_path.text) return Fail(window, files, FileError{kFileErrorNoMemory, CallSite()}, kNoFile);
    if (window.BackupChecked()) {
        EnterStartDirectory(files, session);
        OwnedText backup{Join(chosen_path.text, kBackupSuffix)};
        const char* chosen_name = FileNameOf(chosen_path.text);
        if (!backup.text || files.Copy(chosen_path.text, backup.text)) {
            ShowBackupFailed(window, chosen_name);
        } else {
            ShowJoined(window, kMessageBackupMade, chosen_name, kBackupSuffix);
        }
    }
    window.SetRowCount(1);
    FileHandle self_copy = kNoFile;
    PatchSource patch{kNoFileBytes, {}, {}};
    bool found = false;
    FileError error = OpenEmbeddedPatch(window, files, &self_copy, &patch.bytes, &found);
    if (error) return error;
    if (!found) return InvalidPatch(window, files, session, self_copy);
    FileHandle chosen = kNoFile;
    error = files.Open(chosen_path.text, &chosen);

    // The patch is read once and walked to its end marker, each record listed and planned,
    // before the first byte is written, so a cut-off patch fails with the chosen file
    // untouched. Here the whole patch is known (patch.walk; what follows its end marker lies
    // behind patch.bytes.data + patch.walk.length) and nothing is written yet.
    if (!error) error = WalkAndPlan(patch, ListRecord, &window);
    if (!error) {
        window.SetRowCount(window.RowCount() - 1);
        error = ApplyPatchSource(files, chosen, patch);
    }
    ClosePatchSource(files, &patch);
    if (error) return Fail(window, files, error, self_copy, chosen);
    error = CloseBoth(window, files, self_copy, chosen);
    if (error) return error;

    if (!DeleteSelfCopy(files, session)) ShowSelfCopyFailed(window, files);
    window.SetPatchButtonEnabled(false);
    window.SetStatus(kStatusDone, kStatusDoneColour);
    window.ShowMessage(kMessageDone);
    return kFileOk;
}

bool DeleteSelfCopy(FileServices& files, const PatchSession& session) {
    EnterStartDirectory(files, session);
    char name[kSelfCopyNameCapacity];
    if (SelfCopyName(files, name)) return false;
    return !files.Delete(name);
}

}  // namespace quillet
