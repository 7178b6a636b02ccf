// POSIX file services: errno values are mapped onto the Win32 codes the messages know.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/call_site.h"
#include "platform/file_services.h"

namespace quillet {

namespace {

constexpr uint32_t kCopyChunk = 1u << 20;

// The Win32 code for errno value `error`; values without one are moved above every Win32
// code the messages name.
uint32_t MapErrno(int error) {
    switch (error) {
        case ENOENT: return kFileErrorNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EINVAL: return kFileErrorInvalidName;
        case EMFILE:
        case ENFILE: return kFileErrorTooManyOpen;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return kFileErrorAccessDenied;
        case ETXTBSY:
        case EBUSY: return kFileErrorSharingViolation;
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return kFileErrorDiskFull;
        case ENOMEM: return kFileErrorNoMemory;
        case ERANGE: return kFileErrorBufferTooSmall;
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

FileError OpenExisting(const char* path, int flags, FileHandle* file, const void* where) {
    *file = kNoFile;
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FailErrno(where);
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return Fail(kFileErrorAccessDenied, where);
    }
    *file = fd;
    return kFileOk;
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
        if (mmap(page, g_page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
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

    QUILLET_SERVICE FileError Close(FileHandle file) override {
        // Linux releases the descriptor even when close reports an error; never retry.
        if (close(static_cast<int>(file)) != 0 && errno != EINTR) return FailErrno(QUILLET_CALLER);
        return kFileOk;
    }

    QUILLET_SERVICE FileError Copy(const char* from, const char* to) override {
        return CopyFile(from, to, QUILLET_CALLER);
    }

    QUILLET_SERVICE FileError Delete(const char* path) override {
        struct stat info;
        if (lstat(path, &info) == 0 && S_ISDIR(info.st_mode)) return Fail(kFileErrorAccessDenied, QUILLET_CALLER);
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
        void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(file), static_cast<off_t>(start));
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

    void UnmapView(const FileView& view) override {
        if (!view.data) return;
        munmap(view.base, view.mapped);
        if (ViewSlot* slot = SlotOf(view.base)) slot->start.store(0);
    }

private:
    // Copies `from` onto `to` with the source's permission bits, so a read-only file gives a
    // read-only copy, as the system copy on Windows keeps the read-only attribute.
    static FileError CopyFile(const char* from, const char* to, const void* where) {
        int source = open(from, O_RDONLY | O_CLOEXEC);
        if (source < 0) return FailErrno(where);
        struct stat info;
        uint32_t refused = kFileErrorNone;
        if (fstat(source, &info) != 0) refused = MapErrno(errno);
        else if (S_ISDIR(info.st_mode)) refused = kFileErrorAccessDenied;
        if (refused) {
            close(source);
            return Fail(refused, where);
        }
        int target = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
        if (target < 0) {
            uint32_t code = MapErrno(errno);
            close(source);
            return Fail(code, where);
        }
        fchmod(target, info.st_mode & 07777);
        uint32_t code = CopyContents(source, target);
        close(source);
        if (close(target) != 0 && code == kFileErrorNone) code = MapErrno(errno);
        return code ? Fail(code, where) : kFileOk;
    }

    static uint32_t CopyContents(int source, int target) {
        auto* buffer = static_cast<uint8_t*>(std::malloc(kCopyChunk));
        if (!buffer) return kFileErrorNoMemory;
        uint32_t code = kFileErrorNone;
        for (;;) {
            ssize_t got = read(source, buffer, kCopyChunk);
            if (got < 0) {
                if (errno == EINTR) continue;
                code = MapErrno(errno);
                break;
            }
            if (got == 0) break;
            code = WriteFully(target, nullptr, buffer, static_cast<uint32_t>(got));
            if (code) break;
        }
        std::free(buffer);
        return code;
    }
};

}  // namespace

FileServices& SystemFileServices() {
    static PosixFileServices services;
    return services;
}

}  // namespace quillet
