// File services that pass every call on to other ones: the base of a wrapper that changes a
// few operations and leaves the rest as they are.
#pragma once

#include "platform/file_services.h"

namespace quillet {

// Each operation hands its arguments to inner_ unchanged and returns what comes back, so a
// subclass overrides just the operations it changes. The overrides do not reach each other: with
// Write overridden, WriteAt still goes straight to inner_. Handles come from inner_ as well, so a
// subclass that gives out its own must translate them in each operation that takes one.
class ForwardingFileServices : public FileServices {
public:
    // Keeps a reference and no copy, so `inner` must outlive this object.
    explicit ForwardingFileServices(FileServices& inner) : inner_(inner) {}

    FileError Open(const char* path, FileHandle* file) override { return inner_.Open(path, file); }
    FileError OpenExclusive(const char* path, FileHandle* file) override {
        return inner_.OpenExclusive(path, file);
    }
    FileError CreateNew(const char* path, FileHandle like, FileHandle* file) override {
        return inner_.CreateNew(path, like, file);
    }
    FileError OpenRead(const char* path, FileHandle* file) override { return inner_.OpenRead(path, file); }
    FileError Seek(FileHandle file, uint64_t position) override { return inner_.Seek(file, position); }
    // Read, ReadSome and ReadAt are forwarded separately; a subclass that has to see all reading
    // overrides the three of them, and MapView too.
    FileError Read(FileHandle file, void* data, uint32_t size) override {
        return inner_.Read(file, data, size);
    }
    FileError ReadSome(FileHandle file, void* data, uint32_t size, uint32_t* done) override {
        return inner_.ReadSome(file, data, size, done);
    }
    FileError Write(FileHandle file, const void* data, uint32_t size) override {
        return inner_.Write(file, data, size);
    }
    FileError ReadAt(FileHandle file, uint64_t position, void* data, uint32_t size) override {
        return inner_.ReadAt(file, position, data, size);
    }
    FileError WriteAt(FileHandle file, uint64_t position, const void* data, uint32_t size) override {
        return inner_.WriteAt(file, position, data, size);
    }
    FileError Size(FileHandle file, uint64_t* size) override { return inner_.Size(file, size); }
    FileError SetSize(FileHandle file, uint64_t size) override { return inner_.SetSize(file, size); }
    FileError Flush(FileHandle file) override { return inner_.Flush(file); }
    // Has no result to return, so a caller learns nothing here about whether the flush began.
    void StartFlush(FileHandle file, uint64_t position, uint64_t size) override {
        inner_.StartFlush(file, position, size);
    }
    FileError Close(FileHandle file) override { return inner_.Close(file); }
    FileError Rename(const char* from, const char* to, bool replace) override {
        return inner_.Rename(from, to, replace);
    }
    FileError Delete(const char* path) override { return inner_.Delete(path); }
    FileError GetCurrentDir(char* out, uint32_t capacity) override {
        return inner_.GetCurrentDir(out, capacity);
    }
    FileError SetCurrentDir(const char* path) override { return inner_.SetCurrentDir(path); }
    FileError ModulePath(char* out, uint32_t capacity) override { return inner_.ModulePath(out, capacity); }
    bool IsFile(const char* path) override { return inner_.IsFile(path); }
    FileError MakeTempFile(char* out, uint32_t capacity) override {
        return inner_.MakeTempFile(out, capacity);
    }
    FileError FileSize(const char* path, uint64_t* size) override { return inner_.FileSize(path, size); }
    // The caller reads the mapped bytes through the view's own pointer, past any override of the
    // read calls. The view inner_ fills in must go back to the same inner_ for ViewIntact,
    // ReleaseViewPages and UnmapView.
    FileError MapView(FileHandle file, uint64_t position, uint64_t size, FileView* view) override {
        return inner_.MapView(file, position, size, view);
    }
    bool ViewIntact(const FileView& view) override { return inner_.ViewIntact(view); }
    void ReleaseViewPages(const FileView& view, uint64_t offset, uint64_t size) override {
        inner_.ReleaseViewPages(view, offset, size);
    }
    void UnmapView(const FileView& view) override { inner_.UnmapView(view); }

protected:
    // Protected, so outside code cannot destroy a wrapper through this type; inner_ is a reference
    // and lives on.
    ~ForwardingFileServices() = default;
    // Open to subclasses so that an override can reach the wrapped operation: inside an overridden
    // Write, inner_.Write goes on to it, while a plain Write would call itself again.
    FileServices& inner_;
};

}  // namespace quillet
