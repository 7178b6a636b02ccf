#pragma once

namespace quillet {

// What a backup copy's name adds to the name of the file it copies: the self-copy of
// mypatch.exe is mypatch.exe_backup, the backup of data.bin is data.bin_backup.
inline constexpr char kBackupSuffix[] = "_backup";

// The part of `path` after its last ':', '\' or '/' (a pointer into `path`).
const char* FileNameOf(const char* path);

}  // namespace quillet
