#include "patch/patch_flows.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "patch/crc32.h"
#include "patch/embedded_patch.h"
#include "patch/hex_text.h"
#include "patch/journalled_apply.h"
#include "patch/new_file.h"
#include "patch/patch_apply.h"
#include "patch/patch_check.h"
#include "patch/record_texts.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

// A text from malloc, freed when it goes.
struct OwnedText {
    char* text;
    ~OwnedText() { std::free(text); }
};

// Up to four texts joined, whole, in a block from malloc; null when memory runs out.
char* Join(const char* first, const char* second, const char* third = "", const char* fourth = "") {
    const char* parts[] = {first, second, third, fourth};
    size_t lengths[4];
    size_t total = 1;
    for (int i = 0; i < 4; ++i) total += lengths[i] = std::strlen(parts[i]);
    auto* out = static_cast<char*>(std::malloc(total));
    if (!out) return nullptr;
    char* at = out;
    for (int i = 0; i < 4; ++i) {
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

// "Резервная копия файла NAME_backup не создана! Продолжить без неё?"; true for Yes (and when
// not even the question can be put: the patch goes on, as it did before it was asked).
bool AskWithoutBackup(PatchWindow& window, const char* name) {
    OwnedText question{
        Join(kMessageBackupFailedBefore, name, kMessageBackupFailedAfter, kMessageBackupAskAfter)};
    return !question.text || window.AskYesNo(question.text);
}

// The status line and the flag once a choice is given up: as at the start.
void ClearChoice(PatchWindow& window, PatchSession& session) {
    session.file_chosen = 0;
    window.SetStatus(kStatusWaiting, kStatusWaitingColour);
}

// Tells one of the chosen file's ordinary mishaps, those the user can put right (close the
// program that holds the file, let it be written, make room); false for any other failure.
bool ShowFileMishap(PatchWindow& window, const FileError& error, const char* name) {
    switch (error.code) {
        case kFileErrorSharingViolation:
        case kFileErrorLockViolation:
            ShowJoined(window, kMessageCheckBefore, name, kMessageInUse);
            return true;
        case kFileErrorAccessDenied:
        case kFileErrorWriteProtected:
            ShowJoined(window, kMessageCheckBefore, name, kMessageNoWriteAccess);
            return true;
        case kFileErrorDiskFull:
            ShowJoined(window, kMessageDiskFullBefore, name, kMessageDiskFullAfter);
            return true;
        default: return false;
    }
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

// A failure that concerns the chosen file `path`: an ordinary mishap gets its message, the
// choice is cleared and the window stays (the file is as it was: nothing was written, or the
// rollback put it back); any other failure is reported. What the flow holds is closed.
FileError FailChosen(PatchWindow& window, FileServices& files, PatchSession& session, const FileError& error,
                     const char* path, FileHandle first, FileHandle second = kNoFile) {
    if (!ShowFileMishap(window, error, FileNameOf(path))) return Fail(window, files, error, first, second);
    if (first != kNoFile) files.Close(first);
    if (second != kNoFile) files.Close(second);
    window.SetRowCount(1);
    ClearChoice(window, session);
    return kFileOk;
}

// The invalid-patch outcome: the self-copy closed, the message, the flag cleared.
FileError InvalidPatch(PatchWindow& window, FileServices& files, PatchSession& session,
                       FileHandle self_copy) {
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

// Opens this run's self-copy for reading and writing, position 0.
FileError OpenSessionSelfCopy(FileServices& files, const PatchSession& session, FileHandle* file) {
    if (!session.self_copy) return OpenSelfCopy(files, file);
    return files.Open(session.self_copy, file);
}

// Opens the self-copy and finds its embedded patch: with `*found`, `patch->file` is the open
// self-copy, its first record and format set, and `*head` holds the self-copy's head. With
// `*found` false the self-copy is still open in `*self_copy` (the invalid-patch outcome
// follows); on a failure it has been reported and nothing is left open.
FileError FindSessionPatch(PatchWindow& window, FileServices& files, const PatchSession& session,
                           FileHandle* self_copy, PatchSource* patch, ProgramHead* head, bool* found) {
    *found = false;
    FileError error = OpenSessionSelfCopy(files, session, self_copy);
    if (error) return Fail(window, files, error, kNoFile);
    *patch = PatchSource{kNoFileBytes, PatchFormat::kIps, {}, {}, {}, kCrc32Start, *self_copy};
    error = FindEmbeddedPatch(files, *self_copy, found, &patch->first_record, &patch->format);
    if (!error && *found) error = ReadProgramHead(files, *self_copy, head);
    if (error) return Fail(window, files, error, *self_copy);
    return kFileOk;
}

// Walks the embedded patch found in the self-copy through its end marker, each record listed
// in the table, and plans its writes, a bounded part of it in memory at a time; then judges
// its end. `*damaged`: a made program cut, added to or damaged (one whose records do not walk
// through to their end marker is damaged, not merely cut), with nothing left to close. On a
// failure nothing needs closing either; else the caller closes `*patch`.
FileError WalkSessionPatch(PatchWindow& window, FileServices& files, const ProgramHead& head,
                           PatchSource* patch, ProgramCheck* check, bool* damaged) {
    *check = ProgramCheck{CheckKind::kNone, {}};
    *damaged = false;
    FileError error =
        StreamPatchSource(files, patch->file, patch->first_record, patch->format, patch, ListRecord, &window);
    if (error.code == kFileErrorEndOfFile && HasMadeMark(head.bytes, head.size)) {
        *damaged = true;
        return kFileOk;
    }
    if (error) return error;
    error = CheckEmbeddedPatch(files, head, *patch, check);
    *damaged = !error && check->kind == CheckKind::kDamaged;
    if (error || *damaged) ClosePatchSource(files, patch);
    return error;
}

// The damaged-program outcome, as for a file the check refuses: what is open closed, the
// record table back to one row, the message, the choice cleared; nothing backed up or written.
FileError DamagedProgram(PatchWindow& window, FileServices& files, PatchSession& session,
                         FileHandle self_copy, FileHandle chosen) {
    FileError error = self_copy != kNoFile ? files.Close(self_copy) : kFileOk;
    if (error) return Fail(window, files, error, chosen);
    error = chosen != kNoFile ? files.Close(chosen) : kFileOk;
    if (error) return Fail(window, files, error, kNoFile);
    window.SetRowCount(1);
    window.ShowMessage(kMessageDamagedProgram);
    session.file_chosen = 0;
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

// Lets other running copies at the self-copy again.
void ReleaseSelfCopy(FileServices& files, PatchSession& session) {
    if (session.holding) files.Close(session.self_copy_hold);
    session.holding = false;
}

void HoldSelfCopy(FileServices& files, PatchSession& session, const char* path) {
    session.holding = !files.OpenRead(path, &session.self_copy_hold);
}

// Deletes this run's self-copy in the temporary folder, if it has one; true when deleted.
bool DropTempSelfCopy(FileServices& files, PatchSession& session) {
    if (!session.self_copy) return false;
    bool deleted = !files.Delete(session.self_copy);
    std::free(session.self_copy);
    session.self_copy = nullptr;
    return deleted;
}

// Makes this run's self-copy (in the start directory, which is current) and holds it: under
// its own name there when that can be done; otherwise, when the folder cannot be written (a
// CD, a share, a folder of the system) or another running copy holds the self-copy of that
// name, as a file of its own in the user's temporary folder. True when a copy was made.
bool PlaceSelfCopy(FileServices& files, PatchSession& session) {
    ReleaseSelfCopy(files, session);
    DropTempSelfCopy(files, session);
    char module[kPathCapacity];
    char name[kSelfCopyNameCapacity];
    if (files.ModulePath(module, sizeof(module)) || SelfCopyName(files, name)) return false;
    // The copy takes the name over as a whole (a file another running copy holds open is
    // not given up); nothing is deleted by the name first, which under Wine would delete
    // what a link there points to.
    if (!CopyFileToNewFile(files, module, name, ExistingFile::kReplace)) {
        HoldSelfCopy(files, session, name);
        return true;
    }
    char temp[kPathCapacity];
    if (files.MakeTempFile(temp, sizeof(temp))) return false;
    session.self_copy = static_cast<char*>(std::malloc(std::strlen(temp) + 1));
    if (session.self_copy) std::strcpy(session.self_copy, temp);
    if (!session.self_copy || CopyFileToNewFile(files, module, temp, ExistingFile::kReplace)) {
        if (!DropTempSelfCopy(files, session)) files.Delete(temp);
        return false;
    }
    HoldSelfCopy(files, session, temp);
    return true;
}

}  // namespace

FileError StartPatchSession(FileServices& files, PatchSession& session) {
    EndPatchSession(files, session);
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

void EndPatchSession(FileServices& files, PatchSession& session) {
    ReleaseSelfCopy(files, session);
    std::free(session.self_copy);
    session.self_copy = nullptr;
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
    // A patch cut off on this file (the program killed, the power lost) is undone before
    // anything else looks at the file.
    bool restored = false;
    FileError error = RestoreInterruptedPatch(files, window.DialogFileName(), &restored);
    if (error) return FailChosen(window, files, session, error, window.DialogFileName(), kNoFile);
    if (restored)
        ShowJoined(
            window, kMessageInterruptedBefore, FileNameOf(window.DialogFileName()), kMessageInterruptedAfter);
    if (!PlaceSelfCopy(files, session)) ShowSelfCopyFailed(window, files);
    FileHandle self_copy = kNoFile;
    PatchSource patch{};
    ProgramHead head;
    bool found = false;
    error = FindSessionPatch(window, files, session, &self_copy, &patch, &head, &found);
    if (error) return error;
    if (!found) return InvalidPatch(window, files, session, self_copy);

    // Opened for writing only to learn early that it can be written; neither read nor changed.
    FileHandle chosen = kNoFile;
    error = files.Open(window.DialogFileName(), &chosen);
    if (error) return FailChosen(window, files, session, error, window.DialogFileName(), self_copy);
    ProgramCheck check;
    bool damaged = false;
    error = WalkSessionPatch(window, files, head, &patch, &check, &damaged);
    if (error) return Fail(window, files, error, self_copy, chosen);
    if (damaged) return DamagedProgram(window, files, session, self_copy, chosen);
    ClosePatchSource(files, &patch);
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
    // The embedded patch is read and walked to its end marker (each record listed and
    // planned) before the backup, so that a damaged program, or a patch made for one file
    // given another, leaves the file alone: no backup, nothing written, the choice cleared.
    FileHandle self_copy = kNoFile;
    PatchSource patch{};
    ProgramHead head;
    bool found = false;
    FileError error = FindSessionPatch(window, files, session, &self_copy, &patch, &head, &found);
    if (error) return error;
    CheckVerdict verdict = CheckVerdict::kOriginal;
    if (found) {
        window.SetRowCount(1);
        ProgramCheck check;
        bool damaged = false;
        error = WalkSessionPatch(window, files, head, &patch, &check, &damaged);
        if (damaged) return DamagedProgram(window, files, session, self_copy, kNoFile);
        if (!error && check.kind != CheckKind::kNone)
            error = CheckChosenFile(files, patch, check.block, chosen_path.text, &verdict);
    }
    if (error || verdict != CheckVerdict::kOriginal) {
        ClosePatchSource(files, &patch);
        if (error) return FailChosen(window, files, session, error, chosen_path.text, self_copy);
        if (verdict == CheckVerdict::kDamaged)
            return DamagedProgram(window, files, session, self_copy, kNoFile);
        if ((error = files.Close(self_copy))) return Fail(window, files, error, kNoFile);
        window.SetRowCount(1);
        const char* ending =
            verdict == CheckVerdict::kAlreadyPatched ? kMessageAlreadyPatched : kMessageWrongFile;
        ShowJoined(window, kMessageCheckBefore, FileNameOf(chosen_path.text), ending);
        ClearChoice(window, session);
        return kFileOk;
    }
    if (window.BackupChecked()) {
        EnterStartDirectory(files, session);
        OwnedText backup{Join(chosen_path.text, kBackupSuffix)};
        const char* chosen_name = FileNameOf(chosen_path.text);
        if (!backup.text || CopyFileToNewFile(files, chosen_path.text, backup.text, ExistingFile::kReplace)) {
            // The user asked for a backup: without one, the file is patched only when they say so.
            // No keeps the file and the choice, so that room can be made and the button pressed again.
            if (!AskWithoutBackup(window, chosen_name)) {
                ClosePatchSource(files, &patch);
                if ((error = files.Close(self_copy))) return Fail(window, files, error, kNoFile);
                return kFileOk;
            }
        } else {
            ShowJoined(window, kMessageBackupMade, chosen_name, kBackupSuffix);
        }
    }
    if (!found) {
        window.SetRowCount(1);
        return InvalidPatch(window, files, session, self_copy);
    }
    FileHandle chosen = kNoFile;
    error = files.Open(chosen_path.text, &chosen);
    if (error) {
        ClosePatchSource(files, &patch);
        return FailChosen(window, files, session, error, chosen_path.text, self_copy);
    }

    // The whole patch is known and planned (patch.walk) and nothing is written yet.
    window.SetRowCount(window.RowCount() - 1);
    // The records' data are read from the self-copy as they are written: it stays open until
    // the last write. Only reads went to it, so its close has nothing to tell.
    error = ApplyWithJournal(files, chosen, chosen_path.text, patch);
    ClosePatchSource(files, &patch);
    files.Close(self_copy);
    if (error) return FailChosen(window, files, session, error, chosen_path.text, chosen);
    error = files.Close(chosen);
    if (error) return Fail(window, files, error, kNoFile);

    if (!DeleteSelfCopy(files, session)) ShowSelfCopyFailed(window, files);
    window.SetPatchButtonEnabled(false);
    window.SetStatus(kStatusDone, kStatusDoneColour);
    window.ShowMessage(kMessageDone);
    return kFileOk;
}

bool DeleteSelfCopy(FileServices& files, PatchSession& session) {
    ReleaseSelfCopy(files, session);
    EnterStartDirectory(files, session);
    bool own = session.self_copy != nullptr;
    bool deleted = DropTempSelfCopy(files, session);
    // The name in the start directory goes on every close request (a self-copy left behind);
    // one that another running copy holds stays for that copy.
    char name[kSelfCopyNameCapacity];
    if (SelfCopyName(files, name)) return deleted;
    bool deleted_here = !files.Delete(name);
    return own ? deleted : deleted_here;
}

}  // namespace quillet
