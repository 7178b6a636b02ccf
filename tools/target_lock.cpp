#include "tools/target_lock.h"

#include <chrono>
#include <thread>

#include "patch/journal_file.h"

namespace quillet::tool {

namespace {

// How long a command waits for another one on the same target to finish.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockPoll = std::chrono::milliseconds(50);

}  // namespace

FileError OpenTargetAlone(FileServices& files, const char* path, FileHandle* target) {
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        FileError error = files.OpenExclusive(path, target);
        if (error.code != kFileErrorSharingViolation || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(kLockPoll);
    }
}

std::string JournalOf(const char* target) { return std::string(target) + kJournalSuffix; }

}  // namespace quillet::tool
