// The three forms of the module source. Memory and resource sources read from bytes in place;
// the file source goes through the platform's file interface.
#include "player/source.h"

#include <cstring>

#include "platform/module_resource.h"
#include "platform/source_file.h"
#include "player/player.h"

namespace quillet {

namespace {

SourceFile* file_of(const Source& source) { return static_cast<SourceFile*>(source.file); }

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
    if (source.kind == SourceKind::file) {
        if (source.file) source_file_read(file_of(source), destination, count);
        return;
    }
    read_memory(source, destination, count);
}

void seek_source(Source& source, int32_t offset, SeekFrom from) {
    if (source.kind == SourceKind::file) {
        if (source.file) source_file_seek(file_of(source), offset, from);
        return;
    }
    seek_memory(source, offset, from);
}

bool source_at_end(const Source& source) {
    return source.kind != SourceKind::file && source.position >= source.length;
}

bool open_source(Player& player, const void* source, uint32_t size, SourceKind kind) {
    Source& s = player.source;
    s = Source{};
    s.kind = kind;
    switch (kind) {
        case SourceKind::memory:
            s.data = static_cast<const uint8_t*>(source);
            s.length = source ? size : 0;
            return source != nullptr;
        case SourceKind::file:
            if (!source) return false;
            s.file = source_file_open(static_cast<const char*>(source), &s.error);
            return s.file != nullptr;
        case SourceKind::resource: {
            ResourceBytes found = find_data_resource(source, size);
            s.data = found.data;
            s.length = found.data ? found.length : 0;
            return s.length > 0;
        }
    }
    return false;
}

void close_source(Player& player) {
    Source& s = player.source;
    if (s.kind == SourceKind::file && s.file) source_file_close(file_of(s));
    s.file = nullptr;
}

}  // namespace quillet
