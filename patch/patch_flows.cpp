#include "patch/patch_flows.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "patch/call_site.h"
#include "patch/embedded_patch.h"
#include "patch/hex_text.h"
#include "patch/patch_apply.h"
#include "patch/patch_check.h"
#include "patch/record_texts.h"

namespace quillet {

namespace {

constexpr uint32_t kMessageCapacity = kPathCapacity + 128;
constexpr uint32_t kWalkBufferSize = 16 * 1024;
// Both flows run on the window's thread, one at a time.
uint8_t walk_buffer[kWalkBufferSize];

// Joins up to three texts into `out` (kMessageCapacity bytes), cutting what does not fit.
const char* Join(char* out, const char* first, const char* second, const char* third = "") {
    out[0] = '\0';
    const char* parts[] = {first, second, third};
    for (const char* part : parts) {
        size_t used = std::strlen(out);
        size_t room = kMessageCapacity - 1 - used;
        size_t length = std::strlen(part);
        if (length > room) length = room;
        std::memcpy(out + used, part, length);
        out[used + length] = '\0';
    }
    return out;
}

// "Резервная копия файла NAME_backup не создана!"
void ShowBackupFailed(PatchWindow& window, const char* name) {
    char message[kMessageCapacity];
    window.ShowMessage(Join(message, kMessageBackupFailedBefore, name, kMessageBackupFailedAfter));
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

// Walks the records from `reader` into the record table: row r gets record r + 1, the end
// marker's row its number and offset only, and the row count ends one past the last record.
FileError WalkIntoTable(PatchWindow& window, PatchReader& reader) {
    for (int row = 0;; ++row) {
        PatchRecord record;
        FileError error = ReadPatchRecord(reader, &record);
        if (error) return error;
        RecordTexts texts;
        MakeRecordTexts(static_cast<uint32_t>(row) + 1, record, &texts);
        window.SetCell(kColumnNumber, row, texts.number);
        window.SetCell(kColumnOffset, row, texts.offset);
        if (record.kind == PatchRecordKind::kEnd) return kFileOk;
        window.SetCell(kColumnLast, row, texts.last);
        window.SetCell(kColumnAction, row, kActionText);
        window.SetRowCount(window.RowCount() + 1);
        if (record.kind == PatchRecordKind::kData) {
            error = SkipPatchBytes(reader, record.size);
            if (error) return error;
        }
    }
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
    FileError error = OpenSelfCopy(files, &self_copy);
    if (error) return Fail(window, files, error, kNoFile);
    bool found = false;
    error = FindEmbeddedPatch(files, self_copy, &found);
    if (error) return Fail(window, files, error, self_copy);
    if (!found) return InvalidPatch(window, files, session, self_copy);

    // Opened for writing only to learn early that it can be written; neither read nor changed.
    FileHandle chosen = kNoFile;
    error = files.Open(window.DialogFileName(), &chosen);
    if (error) return Fail(window, files, error, self_copy);
    PatchReader reader = FilePatchReader(files, self_copy, walk_buffer, sizeof(walk_buffer));
    error = WalkIntoTable(window, reader);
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
    char chosen_path[kPathCapacity];
    std::strncpy(chosen_path, window.DialogFileName(), sizeof(chosen_path) - 1);
    chosen_path[sizeof(chosen_path) - 1] = '\0';
    char message[kMessageCapacity];
    // A patch made for one file leaves any other alone: no backup, nothing written, the
    // choice cleared as after an invalid patch.
    CheckVerdict verdict = CheckVerdict::kOriginal;
    if (FileError error = CheckChosenFile(files, chosen_path, &verdict)) return Fail(window, files, error, kNoFile);
    if (verdict != CheckVerdict::kOriginal) {
        window.SetRowCount(1);
        const char* ending = verdict == CheckVerdict::kAlreadyPatched ? kMessageAlreadyPatched : kMessageWrongFile;
        window.ShowMessage(Join(message, kMessageCheckBefore, FileNameOf(chosen_path), ending));
        session.file_chosen = 0;
        return kFileOk;
    }
    if (window.BackupChecked()) {
        EnterStartDirectory(files, session);
        char backup[kMessageCapacity];
        Join(backup, chosen_path, kBackupSuffix);
        const char* chosen_name = FileNameOf(chosen_path);
        if (files.Copy(chosen_path, backup)) {
            ShowBackupFailed(window, chosen_name);
        } else {
            window.ShowMessage(Join(message, kMessageBackupMade, chosen_name, kBackupSuffix));
        }
    }
    window.SetRowCount(1);
    FileHandle self_copy = kNoFile;
    FileError error = OpenSelfCopy(files, &self_copy);
    if (error) return Fail(window, files, error, kNoFile);
    bool found = false;
    uint64_t first_record = 0;
    error = FindEmbeddedPatch(files, self_copy, &found, &first_record);
    if (error) return Fail(window, files, error, self_copy);
    if (!found) return InvalidPatch(window, files, session, self_copy);
    FileHandle chosen = kNoFile;
    error = files.Open(chosen_path, &chosen);
    if (error) return Fail(window, files, error, self_copy);

    // The whole patch is read and walked to its end marker before the first byte is written,
    // so a cut-off patch fails with the chosen file untouched.
    PatchReader reader = FilePatchReader(files, self_copy, walk_buffer, sizeof(walk_buffer));
    error = WalkIntoTable(window, reader);
    if (error) return Fail(window, files, error, self_copy, chosen);
    window.SetRowCount(window.RowCount() - 1);
    error = ApplyPatchFile(files, chosen, self_copy, first_record);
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
