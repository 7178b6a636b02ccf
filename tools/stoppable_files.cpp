/*
 * Passes writes on to the inner services, except that one write is refused after a stop request.
 */
#include "tools/stoppable_files.h"

#include "platform/stop_signal.h"

namespace quillet::tool {

bool StoppableFileServices::Refuse() {
    // The flag is shared by both kinds of write, so a refused Write lets a following WriteAt
    // through.
    if (refused_ || StopRequested() == 0) return false;
    refused_ = true;
    return true;
}

FileError StoppableFileServices::Write(FileHandle file, const void* data, uint32_t size) {
    if (Refuse()) return FileError{kFileErrorInterrupted, __builtin_return_address(0)};
    return inner_.Write(file, data, size);
}

FileError StoppableFileServices::WriteAt(FileHandle file, uint64_t position, const void* data,
                                         uint32_t size) {
    if (Refuse()) return FileError{kFileErrorInterrupted, __builtin_return_address(0)};
    return inner_.WriteAt(file, position, data, size);
}

}  // namespace quillet::tool
