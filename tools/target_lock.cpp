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
constexpr char kResultSuffix[] = ".quillet-result";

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

std::string ResultOf(const char* target) { return std::string(target) + kResultSuffix; }

void RemoveCutOffLeftovers(FileServices& files, const char* target) {
    const struct {
        std::string name;
        const char* what;
    } kinds[] = {{JournalOf(target), "its journal"}, {ResultOf(target), "the patched file"}};
    for (const auto& kind : kinds) {
        for (char digit = '0'; digit < '0' + kTemporaryNames; ++digit) {
            const std::string name = kind.name + kTemporaryTail + digit;
            if (PathKindOf(name.c_str()) != PathKind::kRegular) continue;
            const std::string text = std::string("left by an apply that was cut off while it wrote ") +
                                     kind.what +
                                     (files.Delete(name.c_str()) ? "; could not be removed" : "; removed");
            Warn(name.c_str(), text.c_str());
        }
    }
}

}  // namespace quillet::tool
