// POSIX file services: errno values are mapped onto the Win32 codes the messages know.
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/call_site.h"
#include "platform/file_services.h"

namespace quillet {

namespace {

// The Win32 code for errno value `error`; values without one are moved above every Win32
// code the messages name.
uint32_t MapErrno(int error) {
    switch (error) {
        case ENOENT: return kFileErrorNotFound;
        case EINVAL: return kFileErrorInvalidName;
        case EMFILE: return kFileErrorTooManyOpen;
        case EACCES:
        case EISDIR: return kFileErrorAccessDenied;
        case EBUSY: return kFileErrorSharingViolation;
        // A file-size limit or a quota is a full disk to whoever writes the file.
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return kFileErrorDiskFull;
        case EEXIST: return kFileErrorExists;
        case ENOMEM: return kFileErrorNoMemory;
        case ERANGE: return kFileErrorBufferTooSmall;
        // The rest keep their errno, so that a report gives the system's own words for it
        // ("Read-only file system", "Not a directory") rather than a near one.
        default: return kFileErrorPosixBase + static_cast<uint32_t>(error);
    }
}

FileError Fail(uint32_t code, const void* where) { return FileError{code, where}; }
FileError FailErrno(const void* where) { return Fail(MapErrno(errno), where); }

// Reads until `size` bytes have come or the file ends; stores the count.
bool ReadFully(int fd, const off_t* position, void* data, uint32_t size, uint32_t* done, int* error) {
    auto* bytes = static_cast<uint8_t*>(data);
    uint32_t total = 0;
    while (total < size) {
        ssize_t got = position ? pread(fd, bytes + total, size - total, *position + total)
                               : read(fd, bytes + total, size - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            *done = total;
            return false;
        }
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    *done = total;
    return true;
}

// Writes all `size` bytes unless the system refuses; a refusal without errno is a short write.
uint32_t WriteFully(int fd, const off_t* position, const void* data, uint32_t size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t total = 0;
    while (total < size) {
        ssize_t put = position ? pwrite(fd, bytes + total, size - total, *position + total)
                               : write(fd, bytes + total, size - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            return MapErrno(errno);
        }
        if (put == 0) return kFileErrorDiskFull;
        total += static_cast<uint32_t>(put);
    }
    return kFileErrorNone;
}

// Opens `path` with `flags`; a folder is refused, and for writing so is anything but a
// regular file. The open itself never waits for a pipe's other end.
FileError OpenExisting(const char* path, int flags, FileHandle* file, const void* where) {
    *file = kNoFile;
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FailErrno(where);
    struct stat info;
    uint32_t refused = kFileErrorNone;
    if (fstat(fd, &info) != 0)
        refused = MapErrno(errno);
    else if (S_ISDIR(info.st_mode))
        refused = kFileErrorAccessDenied;
    else if (!S_ISREG(info.st_mode) && (flags & O_ACCMODE) != O_RDONLY)
        refused = kFileErrorNotRegular;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refused = MapErrno(errno);
    if (refused) {
        close(fd);
        return Fail(refused, where);
    }
    *file = fd;
    return kFileOk;
}

// Makes the folder that holds `path` keep its entries across a crash (a rename or a new name
// is on the disk only once its folder is).
void FlushFolderOf(const char* path) {
    std::string folder(path);
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

FileError CopyPath(const char* path, char* out, uint32_t capacity, const void* where) {
    size_t length = std::strlen(path);
    if (length + 1 > capacity) return Fail(kFileErrorInvalidName, where);
    std::memcpy(out, path, length + 1);
    return kFileOk;
}

// Views a bus error may hit: a file cut short beneath a mapping faults on the pages past its
// new end. The handler lays a page of zeros over the faulting page and marks the view, so the
// reader learns of it from ViewIntact instead of dying half-way through its writes.
constexpr int kViewSlots = 8;

// A slot's start while it is being filled in.
constexpr uintptr_t kSlotTaken = 1;

struct ViewSlot {
    std::atomic<uintptr_t> start;  // first mapped address; 0: free, kSlotTaken: being filled
    std::atomic<uintptr_t> end;    // one past the last
    std::atomic<bool> damaged;
};

ViewSlot g_views[kViewSlots];
uintptr_t g_page_size = 0;
struct sigaction g_previous_bus_handler;
std::atomic<bool> g_bus_handler_installed{false};

void OnBusError(int signal, siginfo_t* info, void* context) {
    auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (ViewSlot& slot : g_views) {
        uintptr_t start = slot.start.load();
        if (start <= kSlotTaken || address < start || address >= slot.end.load()) continue;
        void* page = reinterpret_cast<void*>(address & ~(g_page_size - 1));
        if (mmap(page, g_page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        slot.damaged.store(true);
        return;
    }
    // Not a view's fault: as if the handler had never been there.
    if (g_previous_bus_handler.sa_flags & SA_SIGINFO) {
        g_previous_bus_handler.sa_sigaction(signal, info, context);
    } else if (g_previous_bus_handler.sa_handler != SIG_IGN && g_previous_bus_handler.sa_handler != SIG_DFL) {
        g_previous_bus_handler.sa_handler(signal);
    } else {
        // Back to the default, and the faulting access runs again and ends the process.
        sigaction(SIGBUS, &g_previous_bus_handler, nullptr);
    }
}

// Installs OnBusError once; false when the system refuses.
bool InstallBusHandler() {
    if (g_bus_handler_installed.load()) return true;
    g_page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &g_previous_bus_handler) != 0) return false;
    g_bus_handler_installed.store(true);
    return true;
}

// The slot guarding the mapping at `base`, or null.
ViewSlot* SlotOf(const void* base) {
    for (ViewSlot& slot : g_views) {
        if (slot.start.load() == reinterpret_cast<uintptr_t>(base)) return &slot;
    }
    return nullptr;
}

// Takes a free slot for [base, base + length); null when all are taken.
ViewSlot* Guard(void* base, uint64_t length) {
    for (ViewSlot& slot : g_views) {
        uintptr_t free_slot = 0;
        if (!slot.start.compare_exchange_strong(free_slot, kSlotTaken)) continue;
        slot.end.store(reinterpret_cast<uintptr_t>(base) + length);
        slot.damaged.store(false);
        slot.start.store(reinterpret_cast<uintptr_t>(base));
        return &slot;
    }
    return nullptr;
}

class PosixFileServices final : public FileServices {
public:
    QUILLET_SERVICE FileError Open(const char* path, FileHandle* file) override {
        return OpenExisting(path, O_RDWR, file, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError OpenExclusive(const char* path, FileHandle* file) override {
        FileError error = OpenExisting(path, O_RDWR, file, QUILLET_CALLER);
        if (error) return error;
        int result;
        do {
            result = flock(static_cast<int>(*file), LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result == 0) return kFileOk;
        uint32_t code = errno == EWOULDBLOCK ? kFileErrorSharingViolation : MapErrno(errno);
        close(static_cast<int>(*file));
        *file = kNoFile;
        return Fail(code, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError CreateNew(const char* path, FileHandle like, FileHandle* file) override {
        *file = kNoFile;
        struct stat info;
        if (fstat(static_cast<int>(like), &info) != 0) return FailErrno(QUILLET_CALLER);
        int fd;
        do {
            fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return FailErrno(QUILLET_CALLER);
        // Set after the open, so the process's mask takes nothing away.
        fchmod(fd, info.st_mode & 0777);
        // The owner too where the system lets this process give it (its own group, or any
        // owner for the superuser); a file it may not give away stays this process's.
        if (fchown(fd, info.st_uid, info.st_gid) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) {
        }
        *file = fd;
        return kFileOk;
    }

    QUILLET_SERVICE FileError OpenRead(const char* path, FileHandle* file) override {
        return OpenExisting(path, O_RDONLY, file, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError Seek(FileHandle file, uint64_t position) override {
        if (position > static_cast<uint64_t>(LLONG_MAX)) return Fail(kFileErrorInvalidName, QUILLET_CALLER);
        if (lseek(static_cast<int>(file), static_cast<off_t>(position), SEEK_SET) < 0)
            return FailErrno(QUILLET_CALLER);
        return kFileOk;
    }

    QUILLET_SERVICE FileError Read(FileHandle file, void* data, uint32_t size) override {
        uint32_t done = 0;
        int error = 0;
        if (!ReadFully(static_cast<int>(file), nullptr, data, size, &done, &error))
            return Fail(MapErrno(error), QUILLET_CALLER);
        return done == size ? kFileOk : Fail(kFileErrorEndOfFile, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError ReadSome(FileHandle file, void* data, uint32_t size, uint32_t* done) override {
        int error = 0;
        if (!ReadFully(static_cast<int>(file), nullptr, data, size, done, &error))
            return Fail(MapErrno(error), QUILLET_CALLER);
        return kFileOk;
    }

    QUILLET_SERVICE FileError Write(FileHandle file, const void* data, uint32_t size) override {
        uint32_t code = WriteFully(static_cast<int>(file), nullptr, data, size);
        return code ? Fail(code, QUILLET_CALLER) : kFileOk;
    }

    QUILLET_SERVICE FileError ReadAt(FileHandle file, uint64_t position, void* data, uint32_t size) override {
        off_t at = static_cast<off_t>(position);
        uint32_t done = 0;
        int error = 0;
        if (!ReadFully(static_cast<int>(file), &at, data, size, &done, &error))
            return Fail(MapErrno(error), QUILLET_CALLER);
        return done == size ? kFileOk : Fail(kFileErrorEndOfFile, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError WriteAt(FileHandle file, uint64_t position, const void* data,
                                      uint32_t size) override {
        off_t at = static_cast<off_t>(position);
        uint32_t code = WriteFully(static_cast<int>(file), &at, data, size);
        return code ? Fail(code, QUILLET_CALLER) : kFileOk;
    }

    QUILLET_SERVICE FileError Size(FileHandle file, uint64_t* size) override {
        struct stat info;
        if (fstat(static_cast<int>(file), &info) != 0) return FailErrno(QUILLET_CALLER);
        *size = static_cast<uint64_t>(info.st_size);
        return kFileOk;
    }

    QUILLET_SERVICE FileError SetSize(FileHandle file, uint64_t size) override {
        int result;
        do {
            result = ftruncate(static_cast<int>(file), static_cast<off_t>(size));
        } while (result != 0 && errno == EINTR);
        return result == 0 ? kFileOk : FailErrno(QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError Flush(FileHandle file) override {
        return fsync(static_cast<int>(file)) == 0 ? kFileOk : FailErrno(QUILLET_CALLER);
    }

    void StartFlush(FileHandle file, uint64_t position, uint64_t size) override {
#ifdef SYNC_FILE_RANGE_WRITE
        sync_file_range(static_cast<int>(file),
                        static_cast<off_t>(position),
                        static_cast<off_t>(size),
                        SYNC_FILE_RANGE_WRITE);
#else
        (void)file, (void)position, (void)size;
#endif
    }

    QUILLET_SERVICE FileError Close(FileHandle file) override {
        // Linux releases the descriptor even when close reports an error; never retry.
        if (close(static_cast<int>(file)) != 0 && errno != EINTR) return FailErrno(QUILLET_CALLER);
        return kFileOk;
    }

    QUILLET_SERVICE FileError Rename(const char* from, const char* to, bool replace) override {
        int result;
        if (replace) {
            result = rename(from, to);
        } else {
            result = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
            if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without the flag: a second name, which fails when `to` is
                // taken, then the first name goes.
                result = link(from, to);
                if (result == 0) unlink(from);
            }
        }
        if (result != 0) return FailErrno(QUILLET_CALLER);
        FlushFolderOf(to);
        return kFileOk;
    }

    QUILLET_SERVICE FileError Delete(const char* path) override {
        struct stat info;
        if (lstat(path, &info) == 0 && S_ISDIR(info.st_mode))
            return Fail(kFileErrorAccessDenied, QUILLET_CALLER);
        return unlink(path) == 0 ? kFileOk : FailErrno(QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError GetCurrentDir(char* out, uint32_t capacity) override {
        if (getcwd(out, capacity) == nullptr) return FailErrno(QUILLET_CALLER);
        return kFileOk;
    }

    QUILLET_SERVICE FileError SetCurrentDir(const char* path) override {
        return chdir(path) == 0 ? kFileOk : FailErrno(QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError ModulePath(char* out, uint32_t capacity) override {
        char path[PATH_MAX];
        ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length < 0) return FailErrno(QUILLET_CALLER);
        path[length] = '\0';
        return CopyPath(path, out, capacity, QUILLET_CALLER);
    }

    bool IsFile(const char* path) override {
        struct stat info;
        return stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
    }

    QUILLET_SERVICE FileError MakeTempFile(char* out, uint32_t capacity) override {
        const char* folder = std::getenv("TMPDIR");
        if (!folder || !*folder) folder = "/tmp";
        static constexpr char kPattern[] = "/qltXXXXXX";
        size_t length = std::strlen(folder);
        if (length + sizeof kPattern > capacity) return Fail(kFileErrorInvalidName, QUILLET_CALLER);
        std::memcpy(out, folder, length);
        std::memcpy(out + length, kPattern, sizeof kPattern);
        int fd = mkstemp(out);
        if (fd < 0) return FailErrno(QUILLET_CALLER);
        close(fd);
        return kFileOk;
    }

    QUILLET_SERVICE FileError FileSize(const char* path, uint64_t* size) override {
        struct stat info;
        if (stat(path, &info) != 0) return FailErrno(QUILLET_CALLER);
        *size = static_cast<uint64_t>(info.st_size);
        return kFileOk;
    }

    FileError MapView(FileHandle file, uint64_t position, uint64_t size, FileView* view) override {
        *view = kNoView;
        if (size == 0 || size > (uint64_t{1} << 40) || !InstallBusHandler()) return kFileOk;
        uint64_t start = position & ~uint64_t{g_page_size - 1};
        uint64_t length = size + (position - start);
        void* base =
            mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(file), static_cast<off_t>(start));
        // A file the system cannot map (a pipe, some file systems) is read instead.
        if (base == MAP_FAILED) return kFileOk;
        if (!Guard(base, length)) {
            munmap(base, length);
            return kFileOk;
        }
        *view = FileView{static_cast<const uint8_t*>(base) + (position - start), size, base, length};
        return kFileOk;
    }

    bool ViewIntact(const FileView& view) override {
        ViewSlot* slot = SlotOf(view.base);
        return !slot || !slot->damaged.load();
    }

    void ReleaseViewPages(const FileView& view, uint64_t offset, uint64_t size) override {
        if (!view.data || size == 0) return;
        // Whole pages, widened to the pages the stretch touches: a page that is released
        // early only comes back from the page cache when touched again.
        auto base = reinterpret_cast<uintptr_t>(view.base);
        uintptr_t first = (reinterpret_cast<uintptr_t>(view.data) + offset) & ~(g_page_size - 1);
        uintptr_t last = reinterpret_cast<uintptr_t>(view.data) + offset + size;
        last = (last + g_page_size - 1) & ~(g_page_size - 1);
        if (first < base) first = base;
        if (last > base + view.mapped) last = base + view.mapped;
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }

    void UnmapView(const FileView& view) override {
        if (!view.data) return;
        munmap(view.base, view.mapped);
        if (ViewSlot* slot = SlotOf(view.base)) slot->start.store(0);
    }
};

}  // namespace

PathKind PathKindOf(const char* path) {
    struct stat info;
    if (lstat(path, &info) != 0) return PathKind::kMissing;
    if (S_ISREG(info.st_mode)) return PathKind::kRegular;
    return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

PathKind FollowedPathKindOf(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return PathKind::kMissing;
    if (S_ISREG(info.st_mode)) return PathKind::kRegular;
    return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

FileServices& SystemFileServices() {
    static PosixFileServices services;
    return services;
}

}  // namespace quillet
