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
// No module of more than this can be loaded into the player's heap, so a larger file is
// music that cannot be played: no music, and no need to read it.
constexpr uint64_t kMusicFileLimit = 256u << 20;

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
    // Music too large to load, or to hold, is music that cannot be played: the program goes
    // on without it, as with a file that is no module.
    void* block = size > 0 && size <= kMusicFileLimit ? std::malloc(static_cast<size_t>(size)) : nullptr;
    if (size > 0 && !block) {
        Check(files.Close(file));
        return;
    }
    uint32_t count = static_cast<uint32_t>(size);
    if (count > 0) Check(files.Read(file, block, count));
    Check(files.Close(file));
    // An empty file hands over no block and plays nothing; so does a file that is no module.
    start_song(block, count, 0);
    std::free(block);
}

}  // namespace quillet
