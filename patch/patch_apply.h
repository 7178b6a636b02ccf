// Writing IPS records into a file in place, all or nothing: the records are checked through
// their end marker before the first write, and a failing write puts back every byte written
// before it and the file's original length.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace quillet {

// Reads everything from `position` to the end of `file` into a block from malloc (the caller
// frees it), at most kMaxPatchBytes.
inline constexpr uint32_t kMaxPatchBytes = 1u << 30;
FileError LoadPatchRest(FileServices& files, FileHandle file, uint64_t position, uint8_t** data, uint32_t* size);

// Walks the records at `data` (`size` bytes, the first record at data[0]) to the end marker;
// `*length` (optional) gets the bytes through the end marker, `*records` (optional) the record
// count. A walk that runs out of data fails with kFileErrorEndOfFile.
FileError MeasurePatch(const uint8_t* data, uint32_t size, uint32_t* length, uint32_t* records);

// The same walk over the records of the open `patch` from `first_record` on, read in chunks;
// the file position afterwards is unspecified.
FileError MeasurePatchFile(FileServices& files, FileHandle patch, uint64_t first_record, uint64_t* length,
                           uint32_t* records);

// Writes the records at `data` into the open `target` by the IPS rules: in order, later
// records over earlier ones, growth filled with zero bytes, never shortened, nothing written
// after the end marker. Reads and writes only the stretches the records cover (short gaps
// between records are rewritten unchanged to save calls). On a failure the target holds its
// original bytes and length again, and the failure is returned.
FileError ApplyPatch(FileServices& files, FileHandle target, const uint8_t* data, uint32_t size);

// The records of an open patch file from `first_record` on, walked through to the end marker:
// held as a view of the file where the services map files, else read again in chunks when
// they are applied, so memory stays small whatever the patch's size.
struct PatchSource {
    FileHandle file;
    uint64_t first_record;  // position of the first record in `file`
    FileView view;          // kNoView: read from `file`
};

// Walks the records of `patch` from `first_record` to the end marker and makes `*source`
// ready for ApplyPatchSource; on a failure nothing needs closing.
FileError OpenPatchSource(FileServices& files, FileHandle patch, uint64_t first_record, PatchSource* source);

// ApplyPatch with the records of `source`; the file position of its patch afterwards is
// unspecified.
FileError ApplyPatchSource(FileServices& files, FileHandle target, PatchSource& source);

// Gives back what OpenPatchSource took (the patch file stays open).
void ClosePatchSource(FileServices& files, PatchSource* source);

// OpenPatchSource, ApplyPatchSource and ClosePatchSource in one.
FileError ApplyPatchFile(FileServices& files, FileHandle target, FileHandle patch, uint64_t first_record);

}  // namespace quillet
