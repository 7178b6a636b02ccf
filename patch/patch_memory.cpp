#include "patch/patch_memory.h"

#include <cstdlib>

#include "platform/call_site.h"

namespace quillet {

FileError LoadFileBytes(FileServices& files, FileHandle file, uint64_t position, FileBytes* bytes) {
    *bytes = kNoFileBytes;
    if (!kPatchBytesInMemory) return FileError{kFileErrorNoMemory, CallSite()};
    uint64_t length = 0;
    FileError error = files.Size(file, &length);
    if (error) return error;
    uint64_t left = length > position ? length - position : 0;
    auto rest = static_cast<size_t>(left < kMaxPatchBytes ? left : kMaxPatchBytes);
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
    // One call: the services read until the size asked for or the end of the file (should
    // the file have shrunk in the meantime, what there is).
    uint32_t done = 0;
    error = files.Seek(file, position);
    if (!error) error = files.ReadSome(file, block, static_cast<uint32_t>(rest), &done);
    if (error) {
        std::free(block);
        return error;
    }
    *bytes = FileBytes{block, done, kNoView, block};
    return kFileOk;
}

bool FileBytesIntact(FileServices& files, const FileBytes& bytes) {
    return !kPatchBytesInMemory || !bytes.view.data || files.ViewIntact(bytes.view);
}

namespace {

// Touched bytes are handed back in stretches of about this much: small beside the memory the
// process may take, large enough that the calls cost nothing beside the bytes.
constexpr size_t kPassHold = 256 * 1024;
// The system may map a file's bytes a large page at a time (2 MiB on x86: touching one byte
// brings the whole of it in): what was touched is handed back before the pass reaches into the
// next such page, so that it holds one at a time, not two.
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

}  // namespace

void NoteTouched(BytesPass& pass, size_t from, size_t to) {
    if (!kPatchBytesInMemory) return;
    if (from < pass.low) pass.low = from;
    if (to > pass.high) pass.high = to;
    auto page = [&](size_t at) { return reinterpret_cast<uintptr_t>(pass.bytes->data + at) / kLargePage; };
    if (pass.high - pass.low >= kPassHold || page(pass.low) != page(pass.high)) EndBytesPass(pass);
}

void EndBytesPass(BytesPass& pass) {
    // Bytes read into memory (no view) are not handed back: the services ignore kNoView.
    if (kPatchBytesInMemory && pass.low < pass.high)
        pass.files->ReleaseViewPages(pass.bytes->view, pass.low, pass.high - pass.low);
    pass.low = SIZE_MAX;
    pass.high = 0;
}

void ReleaseFileBytes(FileServices& files, FileBytes* bytes) {
    if (!kPatchBytesInMemory) return;
    files.UnmapView(bytes->view);
    std::free(bytes->block);
    *bytes = kNoFileBytes;
}

}  // namespace quillet
