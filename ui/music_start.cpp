// The music file is read whole on the window's thread and handed to the player, which copies
// what it needs, so the block goes again right after the call.
#include "ui/music_start.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/file_services.h"
#include "player/control.h"
#include "ui/unhandled_error.h"

namespace quillet {

namespace {

constexpr const char kMusicExtension[] = ".xm";

// Ends the program through the unhandled-error report when `error` is a failure.
void Check(const FileError& error) {
    if (error.failed()) ReportUnhandledError(error);
}

}  // namespace

void StartMusic(const char* base_name) {
    char path[kPathCapacity];
    size_t base_length = std::strlen(base_name);
    if (base_length + sizeof kMusicExtension > sizeof path) return;  // no such file can exist
    std::memcpy(path, base_name, base_length);
    std::memcpy(path + base_length, kMusicExtension, sizeof kMusicExtension);

    FileServices& files = SystemFileServices();
    if (!files.IsFile(path)) return;  // no file of that name, or only a folder: no music

    FileHandle file = kNoFile;
    Check(files.OpenRead(path, &file));
    uint64_t size = 0;
    Check(files.FileSize(path, &size));
    if (size > UINT32_MAX) {
        ReportUnhandledError(FileError{kFileErrorNoMemory, reinterpret_cast<const void*>(&StartMusic)});
    }
    uint32_t count = static_cast<uint32_t>(size);
    void* block = nullptr;
    if (count > 0) {
        block = std::malloc(count);
        if (!block) ReportUnhandledError(FileError{kFileErrorNoMemory, reinterpret_cast<const void*>(&StartMusic)});
        Check(files.Read(file, block, count));
    }
    Check(files.Close(file));
    // An empty file hands over no block and plays nothing; so does a file that is no module.
    start_song(block, count, SONG_FROM_MEMORY);
    std::free(block);
}

}  // namespace quillet
