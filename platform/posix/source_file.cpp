// POSIX file source: a plain descriptor, read with read() and moved with lseek().
#include "platform/source_file.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace quillet {

namespace {
// The descriptor travels in the opaque pointer, offset by one so that descriptor 0 is not null.
int descriptor(SourceFile* file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }
}  // namespace

SourceFile* source_file_open(const char* path, uint32_t* error) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = static_cast<uint32_t>(errno);
        return nullptr;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    *error = 0;
    return reinterpret_cast<SourceFile*>(static_cast<intptr_t>(fd) + 1);
}

uint32_t source_file_read(SourceFile* file, void* destination, uint32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = read(descriptor(file), out + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

void source_file_seek(SourceFile* file, int32_t offset, SeekFrom from) {
    lseek(descriptor(file), offset, from == SeekFrom::start ? SEEK_SET : SEEK_CUR);
}

void source_file_close(SourceFile* file) { close(descriptor(file)); }

}  // namespace quillet
