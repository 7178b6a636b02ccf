#include "patch/patch_memory.h"

#include <cstdlib>

#include "platform/call_site.h"

namespace quillet {

namespace {

// Read at a time, so that one read never asks the system for more than it hands out at once.
constexpr uint32_t kReadPiece = 16u << 20;

}  // namespace

FileError LoadFileBytes(FileServices& files, FileHandle file, uint64_t position, FileBytes* bytes) {
    *bytes = kNoFileBytes;
    uint64_t length = 0;
    FileError error = files.Size(file, &length);
    if (error) return error;
    uint64_t rest = length > position ? length - position : 0;
    if (rest > kMaxPatchBytes) rest = kMaxPatchBytes;
    if (rest > 0) {
        error = files.MapView(file, position, rest, &bytes->view);
        if (error) return error;
        if (bytes->view.data) {
            bytes->data = bytes->view.data;
            bytes->size = rest;
            return kFileOk;
        }
    }
    auto* block = static_cast<uint8_t*>(std::malloc(rest ? rest : 1));
    if (!block) return FileError{kFileErrorNoMemory, CallSite()};
    error = files.Seek(file, position);
    uint64_t done = 0;
    while (!error && done < rest) {
        uint32_t piece = rest - done < kReadPiece ? static_cast<uint32_t>(rest - done) : kReadPiece;
        uint32_t got = 0;
        error = files.ReadSome(file, block + done, piece, &got);
        if (!error && got == 0) break;  // the file shrank in the meantime: what there is
        done += got;
    }
    if (error) {
        std::free(block);
        return error;
    }
    *bytes = FileBytes{block, done, kNoView, block};
    return kFileOk;
}

bool FileBytesIntact(FileServices& files, const FileBytes& bytes) {
    return !bytes.view.data || files.ViewIntact(bytes.view);
}

void ReleaseFileBytes(FileServices& files, FileBytes* bytes) {
    files.UnmapView(bytes->view);
    std::free(bytes->block);
    *bytes = kNoFileBytes;
}

}  // namespace quillet
