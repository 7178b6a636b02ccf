// The system file services on real files, and the texts of their failures.
#include <gtest/gtest.h>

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
        {2, "File not found"},      {3, "Invalid filename"}, {4, "Too many open files"},
        {5, "File access denied"},  {100, "End of file"},    {101, "Disk full"},
        {8, "Out of memory"},       {32, "I/O error 32"},       {6, "I/O error 6"},      {0xFFFFFFFFu, "I/O error 4294967295"},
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

TEST(SystemFileServices, CopiesOverAnExistingFileAndDeletes) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    std::string from = dir.Path("from.bin"), to = dir.Path("to.bin");
    Bytes contents(300000);
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 31 + i / 977);
    test::WriteFile(from, contents);
    test::WriteFile(to, Bytes(1000000, 7));
    ASSERT_FALSE(files.Copy(from.c_str(), to.c_str()));
    EXPECT_EQ(test::ReadFile(to), contents);

    EXPECT_EQ(files.Copy(dir.Path("none").c_str(), to.c_str()).code, kFileErrorNotFound);
    EXPECT_EQ(test::ReadFile(to), contents) << "a failed copy leaves the target alone";

    ASSERT_FALSE(files.Delete(to.c_str()));
    EXPECT_FALSE(test::Exists(to));
    EXPECT_EQ(files.Delete(to.c_str()).code, kFileErrorNotFound);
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

// A view shows the file's bytes as they are now, its own process's writes included, and a file
// cut short beneath it reads as zeros past the cut and marks the view, instead of ending the
// process. Systems without views give none, and callers read instead.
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
