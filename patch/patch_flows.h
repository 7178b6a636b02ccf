// The two flows behind the main window's buttons: the choose-file flow (pick the file, make
// the self-copy, list the embedded patch's records) and the patch flow (optional backup,
// write every record into the chosen file, delete the self-copy).
//
// Text encoding: every text handed to PatchWindow (messages, status, cell texts, dialog
// filter and title) and every path is zero-terminated UTF-8. The Russian texts below are
// UTF-8 string literals; the window layer converts them for display (to UTF-16 for the wide
// functions, or to Windows-1251 for the single-byte ones).
#pragma once

#include <cstdint>

#include "patch/file_name.h"
#include "platform/file_services.h"

namespace quillet {

// A text colour as red, green and blue, 0..255 each.
struct TextColour {
    uint8_t red;    // 0..255
    uint8_t green;  // 0..255
    uint8_t blue;   // 0..255
};

inline constexpr TextColour kStatusChosenColour = {0, 0, 255};  // blue
inline constexpr TextColour kStatusDoneColour = {0, 128, 0};    // green

// Status line texts (the start-up one is set by the window itself, shown in the system
// window-text colour).
inline constexpr char kStatusWaiting[] = "     Статус: ожидание...";
inline constexpr char kStatusChosen[] = "     Статус: файл выбран!";
inline constexpr char kStatusDone[] = "     Статус: выполнено!";

// Messages and dialog texts of the flows.
inline constexpr char kDialogFilter[] = "Any file (*.*)|*.*";
inline constexpr char kDialogTitle[] = " Пожалуйста, откройте оригинальный файл...";
inline constexpr char kMessageChooseFile[] = "Выберите оригинальный файл!";
inline constexpr char kMessageInvalidPatch[] = "Неправильный IPS файл!";
inline constexpr char kMessageDone[] = "Операция завершена!";
inline constexpr char kMessageBackupFailedBefore[] = "Резервная копия файла ";  // + name
inline constexpr char kMessageBackupFailedAfter[] = "_backup не создана!";
inline constexpr char kMessageBackupMade[] = "Создана резервная копия файла: ";  // + name + "_backup"
// A patch made for one file, given another: "Файл " + name + one of the two endings.
inline constexpr char kMessageCheckBefore[] = "Файл ";
inline constexpr char kMessageAlreadyPatched[] = " уже пропатчен.";
inline constexpr char kMessageWrongFile[] = " не подходит для этого патча.";
// A made program cut short, added to or damaged: nothing of it is applied.
inline constexpr char kMessageDamagedProgram[] = "Программа патча повреждена. Скачайте её заново.";

// Record table columns.
inline constexpr int kColumnNumber = 0;   // record number from 1, decimal
inline constexpr int kColumnOffset = 1;   // offset, HexText
inline constexpr int kColumnLast = 2;     // last position covered, HexText
inline constexpr int kColumnAction = 3;   // "Execute"
inline constexpr int kRecordColumns = 5;  // column 4 stays empty
inline constexpr char kActionText[] = "Execute";

// Exactly the window operations the flows use. The Windows program implements it over its
// controls; tests implement it with a scripted double.
class PatchWindow {
public:
    // OpenFileDialog: set the filter ("text|pattern") and the title.
    virtual void SetDialogFilter(const char* filter) = 0;
    virtual void SetDialogTitle(const char* title) = 0;
    // Shows the dialog modally, starting with the kept file name; true when a file was
    // confirmed (the dialog then keeps its full path), false when cancelled (the kept name
    // becomes empty).
    virtual bool ShowDialog() = 0;
    // The dialog's kept full path (UTF-8, "" when none); valid until the next ShowDialog.
    virtual const char* DialogFileName() = 0;

    // RecordGrid: the row count and the text of one cell (a string grid's rules: window::GridCells).
    virtual int RowCount() = 0;
    virtual void SetRowCount(int rows) = 0;
    virtual void SetCell(int column, int row, const char* text) = 0;

    // Label1: its text and its text colour.
    virtual void SetStatus(const char* text, TextColour colour) = 0;
    // PatchButton: enabled or disabled.
    virtual void SetPatchButtonEnabled(bool enabled) = 0;
    // BackupCheckBox: whether it is checked.
    virtual bool BackupChecked() = 0;
    // A modal message box owned by the main window with `text` and an OK button; returns when
    // the user has closed it.
    virtual void ShowMessage(const char* text) = 0;
    // The unhandled-error report for an I/O failure; in the program it shows the report and
    // ends the process with exit code 1, so it does not return there. A test double returns.
    virtual void ReportUnhandledError(const FileError& error) = 0;

protected:
    ~PatchWindow() = default;
};

// The program-wide state both flows share; the start-up step fills it. Zero-initialise it
// before StartPatchSession.
struct PatchSession {
    int32_t file_chosen;    // 0 or 1: the file-chosen flag
    char* start_directory;  // the start directory, UTF-8, of any length (malloc'd; "" when unknown)
    // This run's self-copy when it had to be made in the temporary folder (malloc'd full
    // path); null for the self-copy's own name in the start directory.
    char* self_copy;
    // While `holding`, the self-copy is kept open for reading, so that no other running copy
    // of the program can delete or replace it.
    bool holding;
    FileHandle self_copy_hold;
};

// Clears the flag and captures the process's current directory as the start directory
// (the start-up step's part of the session), in a block of its own whatever its length. On a
// failure the start directory is "" (or null when not even that could be allocated).
FileError StartPatchSession(FileServices& files, PatchSession& session);

// Releases what StartPatchSession and the flows took through `files`; the session is then as
// zero-initialised.
void EndPatchSession(FileServices& files, PatchSession& session);

// The choose-file flow (click on ChooseFileButton). Returns the I/O failure it reported
// through ReportUnhandledError, or kFileOk.
FileError ChooseFileFlow(PatchWindow& window, FileServices& files, PatchSession& session);

// The patch flow (click on PatchButton). The embedded patch is read once and walked to its
// end marker (listing and planning each record) before the chosen file is written; when a write fails, the overwritten bytes and the original
// length are put back before the failure is reported. Returns the I/O failure it reported
// through ReportUnhandledError, or kFileOk.
FileError PatchFlow(PatchWindow& window, FileServices& files, PatchSession& session);

// Deletes the self-copy (the close query's clean-up): makes the start directory current
// (ignoring a failure) and deletes the self-copy there, and this run's own one in the temporary
// folder if it made one. True when this run's self-copy was deleted.
bool DeleteSelfCopy(FileServices& files, PatchSession& session);

}  // namespace quillet
