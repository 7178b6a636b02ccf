// The module source: reads and moves within bytes in memory.
#include "player/source.h"

#include <cstring>

#include "player/player.h"

namespace quillet {

namespace {

// Copies what is left of the requested bytes and moves the position by the whole request, so
// that a short read leaves the position past the end. The position stops at its largest value
// rather than wrapping back into the data.
void read_memory(Source& source, void* destination, uint32_t count) {
    if (source.position < source.length) {
        uint32_t available = source.length - source.position;
        uint32_t n = count < available ? count : available;
        if (n > 0) {
            std::memcpy(destination, source.data + source.position, n);
            uint32_t room = UINT32_MAX - source.position;
            source.position += count < room ? count : room;
        }
    }
}

// Takes the target position only when it lies within 0..length.
void seek_memory(Source& source, int32_t offset, SeekFrom from) {
    int64_t target = from == SeekFrom::start ? int64_t{offset} : int64_t{source.position} + offset;
    if (target >= 0 && target <= int64_t{source.length}) source.position = static_cast<uint32_t>(target);
}

}  // namespace

void read_source(Source& source, void* destination, uint32_t count) {
    read_memory(source, destination, count);
}

void seek_source(Source& source, int32_t offset, SeekFrom from) { seek_memory(source, offset, from); }

bool source_at_end(const Source& source) { return source.position >= source.length; }

bool open_source(Player& player, const void* data, uint32_t size) {
    Source& s = player.source;
    s = Source{};
    s.data = static_cast<const uint8_t*>(data);
    s.length = data ? size : 0;
    return data != nullptr;
}

}  // namespace quillet
