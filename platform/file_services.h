// File services the patch engine and the program start need of the system: open, position,
// read, write, close, new files, rename, delete, current directory and the running module's path.
//
// Paths are zero-terminated UTF-8. The Win32 implementation converts them to UTF-16 and calls
// the wide functions; the POSIX one passes them through.
//
// Every operation that can fail returns a FileError. Its `code` is the system error code
// (Win32: GetLastError; POSIX: errno mapped onto the Win32 numbers the messages know, see
// kFileError*), 0 when the operation succeeded. Its `where` is the return address of the
// call into this interface, so a report can name the failing call site (for failures the
// engine finds itself, such as a patch that ends early, an address in the code that found it).
#pragma once

#include <cstdint>

namespace quillet {

// Error codes the messages name (their texts are in platform/file_error_text.cpp).
inline constexpr uint32_t kFileErrorNone = 0;
inline constexpr uint32_t kFileErrorNotFound = 2;
inline constexpr uint32_t kFileErrorInvalidName = 3;
inline constexpr uint32_t kFileErrorTooManyOpen = 4;
inline constexpr uint32_t kFileErrorAccessDenied = 5;
inline constexpr uint32_t kFileErrorNoMemory = 8;  // not enough memory for a buffer
inline constexpr uint32_t kFileErrorSharingViolation = 32;
inline constexpr uint32_t kFileErrorBufferTooSmall = 122;  // the caller's buffer cannot hold the result
inline constexpr uint32_t kFileErrorEndOfFile = 100;       // a short read
inline constexpr uint32_t kFileErrorDiskFull = 101;        // a short write
inline constexpr uint32_t kFileErrorExists = 80;           // the name is taken (CreateNew, Rename)
// Codes of the program's own, in the range the system leaves to applications.
inline constexpr uint32_t kFileErrorNotRegular = 0x20000001;
inline constexpr uint32_t kFileErrorInterrupted = 0x20000002;  // a stop was asked for mid-write
inline constexpr uint32_t kFileErrorNotJournal = 0x20000003;   // not a whole journal of an apply
inline constexpr uint32_t kFileErrorNotJournalsTarget =
    0x20000004;  // a journal laid back would not give its original
// POSIX errno values without a Win32 counterpart are reported as this base plus errno, so
// they can never be mistaken for one of the codes above.
inline constexpr uint32_t kFileErrorPosixBase = 10000;

// Room for any path the services hand out, terminator included (UTF-8 of MAX_PATH UTF-16
// units needs at most 3 bytes per unit).
inline constexpr uint32_t kPathCapacity = 1024;
// Room for any FileErrorText, terminator included.
inline constexpr uint32_t kFileErrorTextCapacity = 32;

// The outcome of one file operation.
struct FileError {
    uint32_t code;      // kFileErrorNone on success, else the system error code
    const void* where;  // address of the failing call site in the program; null on success

    // True when the operation failed.
    constexpr bool failed() const { return code != kFileErrorNone; }
    explicit constexpr operator bool() const { return failed(); }
};

inline constexpr FileError kFileOk = {kFileErrorNone, nullptr};

// Writes the name of `error` (or "I/O error " and its number) into `out`, which holds
// at least kFileErrorTextCapacity characters, and returns `out`.
char* FileErrorText(const FileError& error, char* out);
// The text FileErrorText gives `code` when it names it, else null.
const char* FileErrorName(uint32_t code);
// The text of a code the program knows in words: FileErrorName's, and the program's own
// codes; null for every other.
const char* KnownErrorText(uint32_t code);

// Room for any SystemErrorText, terminator included.
inline constexpr uint32_t kSystemErrorTextCapacity = 256;
// The text of `error` for a person at a command line: FileErrorText's for the codes it
// names, the program's own for its own codes, and the system's words (strerror,
// FormatMessage) for every other, never a bare number. `out` holds kSystemErrorTextCapacity.
char* SystemErrorText(const FileError& error, char* out);

// An open file; kNoFile when nothing is open.
using FileHandle = intptr_t;
inline constexpr FileHandle kNoFile = -1;

// A read-only view of part of a file in memory (FileServices::MapView).
struct FileView {
    const uint8_t* data;  // the first byte asked for; null: no view
    uint64_t size;        // bytes at data
    void* base;           // where the system's mapping starts (at or before data)
    uint64_t mapped;      // length of the system's mapping in bytes
};

inline constexpr FileView kNoView = {nullptr, 0, nullptr, 0};

// What a name stands for, a link at its end not followed (PathKindOf).
enum class PathKind : uint8_t {
    kMissing,  // nothing of that name
    kRegular,  // a regular file
    kFolder,
    kOther,  // a link, a pipe, a device, ...
};

// The system's file services (SystemFileServices) or a test double with the same contract.
class FileServices {
public:
    // Opens an existing regular file for reading and writing, sharing reading and writing with
    // other processes; never creates a file. The position is 0. Anything but a regular file (a
    // pipe, a device) fails with kFileErrorNotRegular, without waiting for a pipe's other end.
    virtual FileError Open(const char* path, FileHandle* file) = 0;
    // Open, with the file held for this process alone until it is closed (POSIX: an exclusive
    // lock that other such opens respect; Win32: no sharing). A file held elsewhere fails at
    // once with kFileErrorSharingViolation.
    virtual FileError OpenExclusive(const char* path, FileHandle* file) = 0;
    // Makes a new file `path` for reading and writing, position 0, with the permission bits of
    // the open file `like` (POSIX; on Win32 a plain file). A name that is taken fails with
    // kFileErrorExists, whatever it names: a link there is never followed.
    virtual FileError CreateNew(const char* path, FileHandle like, FileHandle* file) = 0;
    // Opens an existing file for reading only, sharing reading and writing.
    virtual FileError OpenRead(const char* path, FileHandle* file) = 0;
    // Moves the position of `file` to `position` bytes from its start.
    virtual FileError Seek(FileHandle file, uint64_t position) = 0;
    // Reads exactly `size` bytes at the position and moves it on; fewer is kFileErrorEndOfFile.
    virtual FileError Read(FileHandle file, void* data, uint32_t size) = 0;
    // Reads up to `size` bytes at the position, stores the count (0 at the end) in `*done`.
    virtual FileError ReadSome(FileHandle file, void* data, uint32_t size, uint32_t* done) = 0;
    // Writes exactly `size` bytes at the position and moves it on; fewer is kFileErrorDiskFull.
    virtual FileError Write(FileHandle file, const void* data, uint32_t size) = 0;
    // Reads exactly `size` bytes at `position`; the file position afterwards is unspecified.
    virtual FileError ReadAt(FileHandle file, uint64_t position, void* data, uint32_t size) = 0;
    // Writes exactly `size` bytes at `position`; the file position afterwards is unspecified.
    virtual FileError WriteAt(FileHandle file, uint64_t position, const void* data, uint32_t size) = 0;
    // Stores the length of the open `file` in bytes in `*size`.
    virtual FileError Size(FileHandle file, uint64_t* size) = 0;
    // Makes the open `file` exactly `size` bytes long (cuts or extends with zero bytes).
    virtual FileError SetSize(FileHandle file, uint64_t size) = 0;
    // Returns once what was written to `file` is on the disk.
    virtual FileError Flush(FileHandle file) = 0;
    // Sets the disk to work on what was written to the `size` bytes of `file` at `position`,
    // without waiting for it, so that a later Flush has less left to wait for. It promises
    // nothing (only Flush does) and reports nothing; services that cannot, do nothing.
    virtual void StartFlush(FileHandle file, uint64_t position, uint64_t size) {
        (void)file, (void)position, (void)size;
    }
    // Closes `file`; the handle is gone even when this fails.
    virtual FileError Close(FileHandle file) = 0;
    // Gives the file `from` the name `to` (in the same folder) in one step, on the disk when
    // this returns. A name `to` that is taken is given over when `replace` (the name itself:
    // a file it links to stays as it is), else the rename fails with kFileErrorExists.
    virtual FileError Rename(const char* from, const char* to, bool replace) = 0;
    // Deletes the file `path`.
    virtual FileError Delete(const char* path) = 0;
    // Stores the process's current directory (no trailing separator unless a root) in `out`;
    // fails with kFileErrorBufferTooSmall when it needs more than `capacity` bytes, whatever
    // its length.
    virtual FileError GetCurrentDir(char* out, uint32_t capacity) = 0;
    // Makes `path` the process's current directory.
    virtual FileError SetCurrentDir(const char* path) = 0;
    // Stores the full path of the running program's file in `out`.
    virtual FileError ModulePath(char* out, uint32_t capacity) = 0;
    // True when `path` names an existing file that is not a folder.
    virtual bool IsFile(const char* path) = 0;
    // Creates a new empty file under a name no other file has in the user's temporary folder
    // and stores its full path in `out`. Services without such a folder fail.
    virtual FileError MakeTempFile(char* out, uint32_t capacity) {
        (void)out, (void)capacity;
        return FileError{kFileErrorNotFound, nullptr};
    }
    // Stores the length in bytes of the file `path` in `*size`.
    virtual FileError FileSize(const char* path, uint64_t* size) = 0;
    // Maps `size` (> 0) bytes of the open `file` from `position` read-only into memory, which
    // spares reading them into fresh memory; the view shows the file's current bytes, what
    // Write and WriteAt put there included. Where the system (or a double) offers no
    // mapping, `*view` is kNoView with kFileOk and the caller reads the file instead.
    virtual FileError MapView(FileHandle file, uint64_t position, uint64_t size, FileView* view) {
        (void)file, (void)position, (void)size;
        *view = kNoView;
        return kFileOk;
    }
    // True while `view` still shows the file: false once the file shrank beneath it, and the
    // bytes read from it since may be zeros in place of the file's.
    virtual bool ViewIntact(const FileView& view) {
        (void)view;
        return true;
    }
    // Lets the system take back the memory that holds the `size` bytes at `offset` into
    // `view` (a pass has gone past them); the view stays, and a later touch of those bytes
    // brings the file's bytes back. Services without mappings do nothing.
    virtual void ReleaseViewPages(const FileView& view, uint64_t offset, uint64_t size) {
        (void)view, (void)offset, (void)size;
    }
    // Gives a view from MapView back (kNoView is ignored).
    virtual void UnmapView(const FileView& view) { (void)view; }

protected:
    ~FileServices() = default;
};

// What `path` names on the system's disks, a link at its end not followed. (Outside
// FileServices: only the host tool asks, and the patch program carries what it calls.)
PathKind PathKindOf(const char* path);
// What `path` leads to: as PathKindOf, with a link at its end followed (a link to a regular
// file is kRegular; /dev/fd/N of a pipe, a device, a pipe's name are kOther).
PathKind FollowedPathKindOf(const char* path);

// The implementation for the system the program runs on (Win32 or POSIX); lives forever.
FileServices& SystemFileServices();

}  // namespace quillet
