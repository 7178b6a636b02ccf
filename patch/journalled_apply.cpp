#include "patch/journalled_apply.h"

#include <cstdlib>
#include <cstring>

#include "patch/journal_file.h"
#include "patch/target_sums.h"
#include "platform/call_site.h"

namespace quillet {

namespace {

// The journal's name beside `path`, from malloc; null when memory runs out.
char* JournalName(const char* path) {
    size_t length = std::strlen(path);
    auto* name = static_cast<char*>(std::malloc(length + sizeof(kJournalSuffix)));
    if (!name) return nullptr;
    std::memcpy(name, path, length);
    std::memcpy(name + length, kJournalSuffix, sizeof(kJournalSuffix));
    return name;
}

struct OwnedName {
    char* text;
    ~OwnedName() { std::free(text); }
};

}  // namespace

FileError ApplyWithJournal(FileServices& files, FileHandle target, const char* target_path,
                           PatchSource& source) {
    OwnedName journal{JournalName(target_path)};
    if (!journal.text) return FileError{kFileErrorNoMemory, CallSite()};
    // The journal names the original's CRC-32, so that it is never laid into another file.
    TargetSums sums{};
    FileError error = SumTarget(files, target, source, &sums, false);
    if (error) return error;
    error = SaveJournal(files, target, source, journal.text, sums.crc);
    // Without its journal nothing is written: the rollback never goes to memory in proportion to
    // the patch. A folder that takes no new file is refused as the file is when it cannot be
    // written (kFileErrorAccessDenied), the file untouched.
    if (error) return error;
    error = ApplyPatchSource(files, target, source, Undo::kByCaller);
    if (!error) error = files.Flush(target);
    if (error) {
        // Without a rollback the journal is the only way back: it stays for the next run.
        if (!RestoreJournal(files, target, journal.text)) files.Delete(journal.text);
        return error;
    }
    // A journal left behind puts the file back on the next run: better it is back now, and the
    // failure told, than patched until then.
    error = files.Delete(journal.text);
    if (error) RestoreJournal(files, target, journal.text);
    return error;
}

FileError RestoreInterruptedPatch(FileServices& files, const char* path, bool* restored) {
    *restored = false;
    OwnedName journal{JournalName(path)};
    if (!journal.text) return FileError{kFileErrorNoMemory, CallSite()};
    if (!files.IsFile(journal.text)) return kFileOk;
    FileHandle target = kNoFile;
    FileError error = files.Open(path, &target);
    if (error) return error;
    error = RestoreJournal(files, target, journal.text);
    FileError closed = files.Close(target);
    if (!error) error = closed;
    if (!error) error = files.Delete(journal.text);
    *restored = !error;
    return error;
}

}  // namespace quillet
