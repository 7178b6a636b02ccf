// The file services of work that a stop request (platform/stop_signal.h) may cut short: once
// a stop has been asked for, the next write fails with kFileErrorInterrupted and writes
// nothing, so the work puts back what it wrote; the writes after it go through, so that it can.
#pragma once

#include "platform/forwarding_file_services.h"

namespace quillet::tool {

class StoppableFileServices final : public ForwardingFileServices {
public:
    explicit StoppableFileServices(FileServices& inner) : ForwardingFileServices(inner) {}

    FileError Write(FileHandle file, const void* data, uint32_t size) override;
    FileError WriteAt(FileHandle file, uint64_t position, const void* data, uint32_t size) override;

private:
    // True for the first write after a stop request.
    bool Refuse();

    bool refused_ = false;
};

}  // namespace quillet::tool
