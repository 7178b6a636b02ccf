#include "tools/target_lock.h"

#include <chrono>
#include <thread>

#include "patch/journal_file.h"
#include "patch/new_file.h"
#include "tools/cli_report.h"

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

void RemoveHalfWrittenJournals(FileServices& files, const char* target) {
    for (char digit = '0'; digit < '0' + kTemporaryNames; ++digit) {
        const std::string name = JournalOf(target) + kTemporaryTail + digit;
        if (PathKindOf(name.c_str()) != PathKind::kRegular) continue;
        if (files.Delete(name.c_str())) {
            Warn(name.c_str(),
                 "left by an apply that was cut off while it wrote its journal; could not be removed");
        } else {
            Warn(name.c_str(), "left by an apply that was cut off while it wrote its journal; removed");
        }
    }
}

}  // namespace quillet::tool
