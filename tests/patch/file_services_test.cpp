// The system file services on real files, and the texts of their failures.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#undef far  // an old keyword of the Windows headers; a name below
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_services.h"
#include "tests/patch/patch_test_support.h"

namespace quillet {
namespace {

using test::Bytes;
using test::TempDir;

std::string TextOf(uint32_t code) {
    char text[kFileErrorTextCapacity];
    return FileErrorText(FileError{code, nullptr}, text);
}

TEST(FileErrorText, NamesTheKnownCodesAndNumbersTheRest) {
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "End of file"},
        {101, "Disk full"},
        {8, "Out of memory"},
        {32, "I/O error 32"},
        {6, "I/O error 6"},
        {0xFFFFFFFFu, "I/O error 4294967295"},
        {kFileErrorPosixBase + 5, "I/O error 10005"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.code), c.text) << c.code;
}

TEST(SystemFileServices, OpensOnlyExistingFilesAndNeverFolders) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    FileHandle file = 123;
    FileError error = files.Open(dir.Path("missing.bin").c_str(), &file);
    EXPECT_EQ(error.code, kFileErrorNotFound);
    EXPECT_NE(error.where, nullptr);
    EXPECT_EQ(file, kNoFile);
    EXPECT_FALSE(test::Exists(dir.Path("missing.bin"))) << "opening must never create";

    EXPECT_EQ(files.Open(dir.root().generic_string().c_str(), &file).code, kFileErrorAccessDenied);
    EXPECT_FALSE(files.IsFile(dir.root().generic_string().c_str()));
    EXPECT_FALSE(files.IsFile(dir.Path("missing.bin").c_str()));
}

TEST(SystemFileServices, ReadsWritesAndResizesInPlace) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    std::string path = dir.Path("data.bin");
    test::WriteFile(path, Bytes{1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(files.IsFile(path.c_str()));

    FileHandle file = kNoFile;
    ASSERT_FALSE(files.Open(path.c_str(), &file));
    uint8_t got[4] = {};
    ASSERT_FALSE(files.Seek(file, 2));
    ASSERT_FALSE(files.Read(file, got, 3));
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(got[2], 5);
    // A read that runs past the end is a short read.
    FileError short_read = files.Read(file, got, 4);
    EXPECT_EQ(short_read.code, kFileErrorEndOfFile);
    uint32_t done = 99;
    ASSERT_FALSE(files.ReadSome(file, got, 4, &done));
    EXPECT_EQ(done, 0u);

    ASSERT_FALSE(files.Seek(file, 1));
    ASSERT_FALSE(files.Write(file, "\x11\x12", 2));
    ASSERT_FALSE(files.WriteAt(file, 8, "\x21", 1));
    uint64_t size = 0;
    ASSERT_FALSE(files.Size(file, &size));
    EXPECT_EQ(size, 9u);
    ASSERT_FALSE(files.ReadAt(file, 6, got, 3));
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[2], 0x21);
    EXPECT_EQ(files.ReadAt(file, 8, got, 2).code, kFileErrorEndOfFile);
    ASSERT_FALSE(files.SetSize(file, 5));
    ASSERT_FALSE(files.Close(file));
    EXPECT_EQ(test::ReadFile(path), (Bytes{1, 0x11, 0x12, 4, 5}));
    ASSERT_FALSE(files.FileSize(path.c_str(), &size));
    EXPECT_EQ(size, 5u);
}

// New files never take a name that is in use, whatever stands there; a rename takes it over
// only when asked to, and then the name alone, never what a link there points to.
TEST(SystemFileServices, NewFilesAndRenamesNeverGoThroughATakenName) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    std::string like = dir.Path("like.bin"), made = dir.Path("made.bin"), other = dir.Path("other.bin");
    test::WriteFile(like, Bytes{1, 2, 3});
    test::WriteFile(other, Bytes{9, 9});
    FileHandle source = kNoFile, file = kNoFile;
    ASSERT_FALSE(files.OpenRead(like.c_str(), &source));
    EXPECT_EQ(PathKindOf(made.c_str()), PathKind::kMissing);
    ASSERT_FALSE(files.CreateNew(made.c_str(), source, &file));
    ASSERT_FALSE(files.WriteAt(file, 0, "\x05\x06", 2));
    ASSERT_FALSE(files.Flush(file));
    ASSERT_FALSE(files.Close(file));
    EXPECT_EQ(PathKindOf(made.c_str()), PathKind::kRegular);
    EXPECT_EQ(PathKindOf(dir.root().generic_string().c_str()), PathKind::kFolder);

    EXPECT_EQ(files.CreateNew(other.c_str(), source, &file).code, kFileErrorExists);
    EXPECT_EQ(file, kNoFile);
    EXPECT_EQ(files.Rename(made.c_str(), other.c_str(), false).code, kFileErrorExists);
    EXPECT_EQ(test::ReadFile(other), (Bytes{9, 9})) << "kept without replace";
    ASSERT_FALSE(files.Rename(made.c_str(), other.c_str(), true));
    EXPECT_EQ(test::ReadFile(other), (Bytes{5, 6}));
    EXPECT_FALSE(test::Exists(made));
    ASSERT_FALSE(files.Rename(other.c_str(), made.c_str(), false)) << "a free name is taken either way";
    EXPECT_EQ(test::ReadFile(made), (Bytes{5, 6}));
    ASSERT_FALSE(files.Delete(made.c_str()));
    EXPECT_EQ(files.Delete(made.c_str()).code, kFileErrorNotFound);

#ifndef _WIN32
    // Links: a new file is never made through one, dangling or not, and a rename over one
    // replaces the link while the file it points to keeps its bytes.
    std::string link = dir.Path("link"), dangling = dir.Path("dangling");
    std::filesystem::create_symlink(like, link);
    std::filesystem::create_symlink(dir.Path("nowhere"), dangling);
    EXPECT_EQ(PathKindOf(link.c_str()), PathKind::kOther);
    EXPECT_EQ(files.CreateNew(link.c_str(), source, &file).code, kFileErrorExists);
    EXPECT_EQ(files.CreateNew(dangling.c_str(), source, &file).code, kFileErrorExists);
    EXPECT_FALSE(test::Exists(dir.Path("nowhere")));
    ASSERT_FALSE(files.CreateNew(made.c_str(), source, &file));
    files.Close(file);
    ASSERT_FALSE(files.Rename(made.c_str(), link.c_str(), true));
    EXPECT_EQ(PathKindOf(link.c_str()), PathKind::kRegular);
    EXPECT_EQ(test::ReadFile(like), (Bytes{1, 2, 3}));

    // The new file has the permissions of the one it is made like, whatever the process's mask.
    std::filesystem::permissions(like,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    std::string read_only = dir.Path("read_only.bin");
    ASSERT_FALSE(files.CreateNew(read_only.c_str(), source, &file));
    ASSERT_FALSE(files.WriteAt(file, 0, "x", 1)) << "written through the handle all the same";
    files.Close(file);
    EXPECT_EQ(std::filesystem::status(read_only).permissions(), std::filesystem::status(like).permissions());
#endif
    files.Close(source);
}

// A file held by one exclusive open is refused to a second one at once, and free again once
// it is closed; shared opens are unaffected on POSIX, where the hold is a lock.
TEST(SystemFileServices, AnExclusiveOpenKeepsOutAnotherUntilClosed) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    std::string path = dir.Path("held.bin");
    test::WriteFile(path, Bytes{1});
    FileHandle first = kNoFile, second = 7;
    ASSERT_FALSE(files.OpenExclusive(path.c_str(), &first));
    EXPECT_EQ(files.OpenExclusive(path.c_str(), &second).code, kFileErrorSharingViolation);
    EXPECT_EQ(second, kNoFile);
    ASSERT_FALSE(files.Close(first));
    ASSERT_FALSE(files.OpenExclusive(path.c_str(), &second));
    files.Close(second);
    EXPECT_EQ(files.OpenExclusive(dir.Path("none").c_str(), &second).code, kFileErrorNotFound);
}

#ifndef _WIN32
// Only a regular file is opened for writing: a pipe is refused at once (no wait for a writer),
// and so are devices, which would take any bytes and give nothing back.
TEST(SystemFileServices, OnlyRegularFilesOpenForWriting) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* path : {fifo.c_str(), "/dev/null", "/dev/zero"}) {
        FileHandle file = 5;
        EXPECT_EQ(files.Open(path, &file).code, kFileErrorNotRegular) << path;
        EXPECT_EQ(files.OpenExclusive(path, &file).code, kFileErrorNotRegular) << path;
        EXPECT_EQ(file, kNoFile);
    }
    EXPECT_EQ(PathKindOf(fifo.c_str()), PathKind::kOther);
    FileHandle file = kNoFile;
    ASSERT_FALSE(files.OpenRead("/dev/null", &file)) << "reading from a device stays possible";
    files.Close(file);
}
#endif

// The texts a person at a command line sees: the names the program knows, its own codes, and
// the system's words for every other number, never the number alone.
TEST(SystemErrorText, GivesWordsForEveryCode) {
    auto text = [](uint32_t code) {
        char out[kSystemErrorTextCapacity];
        return std::string(SystemErrorText(FileError{code, nullptr}, out));
    };
    // Each system's own words, never the other's (the window's short names are not for here).
#ifdef _WIN32
    auto windows_words = [](DWORD code) {
        char words[kSystemErrorTextCapacity] = "";
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr,
                                      code,
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                      words,
                                      sizeof words,
                                      nullptr);
        while (length > 0 &&
               (words[length - 1] == '\r' || words[length - 1] == '\n' || words[length - 1] == '.'))
            words[--length] = '\0';
        return std::string(words);
    };
    EXPECT_EQ(text(kFileErrorNotFound), windows_words(ERROR_FILE_NOT_FOUND));
    // A short write is a full disk, in the words Windows has for that.
    EXPECT_EQ(text(kFileErrorDiskFull), windows_words(ERROR_DISK_FULL));
    EXPECT_EQ(text(kFileErrorEndOfFile), windows_words(ERROR_HANDLE_EOF));
#else
    EXPECT_EQ(text(kFileErrorNotFound), std::strerror(ENOENT));
    EXPECT_EQ(text(kFileErrorDiskFull), std::strerror(ENOSPC));
    EXPECT_EQ(text(kFileErrorAccessDenied), std::strerror(EACCES));
    EXPECT_EQ(text(kFileErrorInvalidName), std::strerror(EINVAL));
#endif
    EXPECT_EQ(text(kFileErrorNotRegular), "not a regular file");
    EXPECT_EQ(text(kFileErrorExists), "already exists");
    EXPECT_EQ(text(kFileErrorSharingViolation), "in use by another program");
#ifdef _WIN32
    constexpr uint32_t kInvalidHandle = 6;              // ERROR_INVALID_HANDLE
    std::string invalid_handle = text(kInvalidHandle);  // the words differ between systems
    EXPECT_NE(invalid_handle.find("andle"), std::string::npos) << invalid_handle;
    EXPECT_EQ(invalid_handle.find('\n'), std::string::npos) << "one line";
#else
    EXPECT_EQ(text(kFileErrorPosixBase + ESPIPE), std::strerror(ESPIPE));
#endif
    EXPECT_EQ(text(0x7FFFFF00u), "I/O error 2147483392") << "a code no one knows keeps its number";
}

TEST(SystemFileServices, CurrentDirectoryAndModulePath) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    ASSERT_FALSE(files.SetCurrentDir(dir.root().generic_string().c_str()));
    test::WriteFile(dir.Path("here.bin"), Bytes{1});
    EXPECT_TRUE(files.IsFile("here.bin")) << "relative names resolve in the current directory";
    char cwd[kPathCapacity];
    ASSERT_FALSE(files.GetCurrentDir(cwd, sizeof(cwd)));
    EXPECT_TRUE(std::filesystem::equivalent(cwd, dir.root()));
    char small[2];
    EXPECT_EQ(files.GetCurrentDir(small, sizeof(small)).code, kFileErrorBufferTooSmall)
        << "a caller can tell a short buffer from other failures and try a larger one";
    uint32_t missing = files.SetCurrentDir(dir.Path("no-such-folder").c_str()).code;
    EXPECT_TRUE(missing == kFileErrorNotFound || missing == kFileErrorInvalidName) << missing;

    char module[kPathCapacity];
    ASSERT_FALSE(files.ModulePath(module, sizeof(module)));
    EXPECT_TRUE(files.IsFile(module)) << module;
    EXPECT_NE(std::string(module).find("patch_tests"), std::string::npos) << module;
    char tiny[4];
    EXPECT_TRUE(files.ModulePath(tiny, sizeof(tiny)).failed());
}

TEST(SystemFileServices, FailuresNameTheCallSite) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    FileHandle file;
    FileError first = files.Open(dir.Path("a").c_str(), &file);
    FileError second = files.Open(dir.Path("b").c_str(), &file);
    ASSERT_TRUE(first.failed());
    ASSERT_TRUE(second.failed());
    EXPECT_NE(first.where, second.where) << "two call sites, two addresses";
}

// A view shows the file's bytes as they are now, its own process's writes included (also once
// its pages were handed back), and a file cut short beneath it reads as zeros past the cut and
// marks the view, instead of ending the process. Systems without views give none, and callers
// read instead.
TEST(SystemFileServices, AViewFollowsTheFileAndSurvivesItsCut) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    std::string path = dir.Path("v.bin");
    Bytes bytes(3 * 65536 + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    test::WriteFile(path, bytes);
    FileHandle file = kNoFile;
    ASSERT_FALSE(files.Open(path.c_str(), &file));
    FileView view = kNoView;
    ASSERT_FALSE(files.MapView(file, 70000, bytes.size() - 70000, &view));
    if (!view.data) {
        files.Close(file);
        GTEST_SKIP() << "no file views here";
    }
    ASSERT_EQ(view.size, bytes.size() - 70000);
    EXPECT_EQ(0, std::memcmp(view.data, bytes.data() + 70000, view.size));
    const uint8_t changed[3] = {0xAA, 0xBB, 0xCC};
    ASSERT_FALSE(files.WriteAt(file, 70010, changed, 3));
    EXPECT_EQ(0, std::memcmp(view.data + 10, changed, 3));
    EXPECT_TRUE(files.ViewIntact(view));
    // Pages handed back (an odd stretch, partly past the view's ends) show the file again
    // when touched, the process's own writes included.
    files.ReleaseViewPages(view, 3, 140001);
    files.ReleaseViewPages(view, view.size - 10, 100);
    EXPECT_EQ(0, std::memcmp(view.data + 10, changed, 3));
    EXPECT_EQ(0, std::memcmp(view.data + 13, bytes.data() + 70013, view.size - 13));

    ASSERT_FALSE(files.SetSize(file, 100000));
    volatile const uint8_t* far = view.data + view.size - 1;
    EXPECT_EQ(*far, 0);
    EXPECT_EQ(view.data[5], bytes[70005]);
    EXPECT_FALSE(files.ViewIntact(view));
    files.UnmapView(view);
    files.Close(file);
}

}  // namespace
}  // namespace quillet
