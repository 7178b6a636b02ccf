// Files that appear whole or not at all: the bytes go into a file made afresh under a
// temporary name beside the final one, and only when they are all on the disk does the file
// take its final name. A name that is taken is never written through (a link there is not
// followed, a file there is not opened), and a copy cut short leaves nothing behind.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

// The temporary names beside a final name: the name + kTemporaryTail + one digit from 0 on.
inline constexpr char kTemporaryTail[] = ".tmp";
inline constexpr char kTemporaryNames = 10;

// What to do with a file that already has the final name.
enum class ExistingFile : uint8_t {
    kKeep,     // leave it; the new file fails with kFileErrorExists
    kReplace,  // the new file takes the name over (the name alone: a file it links to stays)
};

// A new file on its way to its final name.
struct NewFile {
    FileHandle file;   // open for writing; kNoFile once finished
    const char* name;  // the final name (the caller's text)
    char* temporary;   // where the bytes go meanwhile (malloc'd)
};

// Makes the temporary file beside `name`, with the permissions of the open file `like`. Once
// this succeeds, FinishNewFile or AbandonNewFile must follow.
FileError BeginNewFile(FileServices& files, const char* name, FileHandle like, NewFile* file);

// Puts the written file on the disk and gives it its final name. On a failure the temporary
// file is gone and a file that had the name keeps it.
FileError FinishNewFile(FileServices& files, NewFile* file, ExistingFile existing);

// Closes and deletes the temporary file of a new file that is not wanted after all (one that
// BeginNewFile made and FinishNewFile did not end).
void AbandonNewFile(FileServices& files, NewFile* file);

// Copies every byte of the open `source` into the open `target` from its position on (both
// positions are left unspecified).
FileError CopyAllBytes(FileServices& files, FileHandle source, FileHandle target);

// Copies every byte of the open `source` (its position is left unspecified) into a new file
// `name`, as above.
FileError CopyToNewFile(FileServices& files, FileHandle source, const char* name, ExistingFile existing);

// CopyToNewFile from the file `from`, opened for reading.
FileError CopyFileToNewFile(FileServices& files, const char* from, const char* name, ExistingFile existing);

}  // namespace quillet
