// Copies that appear whole or not at all, and never through a name that is in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "patch/new_file.h"
#include "platform/test/faulty_file_services.h"
#include "tests/patch/patch_test_support.h"

namespace quillet {
namespace {

using test::Bytes;
using test::TempDir;

Bytes Pattern(size_t size, int seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + i / 4099);
    return bytes;
}

// The names in the folder other than `kept` (what a failed copy left lying about).
std::vector<std::string> Leftovers(const TempDir& dir, std::initializer_list<std::string> kept) {
    std::vector<std::string> left;
    for (auto& entry : std::filesystem::directory_iterator(dir.root())) {
        std::string name = entry.path().filename().string();
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) left.push_back(name);
    }
    return left;
}

TEST(CopyFileToNewFile, CopiesWholeAndKeepsOrReplacesAnExistingFileAsAsked) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    std::string from = dir.Path("data.bin"), to = dir.Path("data.bin_backup");
    Bytes contents = Pattern(3u << 20, 1);  // more than one chunk
    test::WriteFile(from, contents);
    ASSERT_FALSE(CopyFileToNewFile(files, from.c_str(), to.c_str(), ExistingFile::kKeep));
    EXPECT_EQ(test::ReadFile(to), contents);

    test::WriteFile(to, Bytes{1, 2});
    EXPECT_EQ(CopyFileToNewFile(files, from.c_str(), to.c_str(), ExistingFile::kKeep).code, kFileErrorExists);
    EXPECT_EQ(test::ReadFile(to), (Bytes{1, 2}));
    ASSERT_FALSE(CopyFileToNewFile(files, from.c_str(), to.c_str(), ExistingFile::kReplace));
    EXPECT_EQ(test::ReadFile(to), contents);
    EXPECT_EQ(CopyFileToNewFile(files, dir.Path("none").c_str(), to.c_str(), ExistingFile::kReplace).code,
              kFileErrorNotFound);
    EXPECT_EQ(test::ReadFile(to), contents);
    EXPECT_TRUE(Leftovers(dir, {"data.bin", "data.bin_backup"}).empty());

    // Temporary names someone else holds are passed over and left as they are.
    test::WriteFile(to + ".tmp0", Bytes{7});
    test::WriteFile(to + ".tmp1", Bytes{8});
    ASSERT_FALSE(CopyFileToNewFile(files, from.c_str(), to.c_str(), ExistingFile::kReplace));
    EXPECT_EQ(test::ReadFile(to + ".tmp0"), Bytes{7});
    EXPECT_EQ(test::ReadFile(to + ".tmp1"), Bytes{8});
    EXPECT_EQ(Leftovers(dir, {"data.bin", "data.bin_backup"}).size(), 2u);
}

#ifndef _WIN32
// A name that is a link, to the source itself or to any other file, or a second name of
// another file: the copy takes the name over and never writes into what it points to.
TEST(CopyFileToNewFile, ALinkAtTheNameIsReplacedNeverWrittenThrough) {
    enum class Link { kSymbolicToSource, kSymbolicToOther, kHardToOther, kDangling };
    for (Link kind : {Link::kSymbolicToSource, Link::kSymbolicToOther, Link::kHardToOther, Link::kDangling}) {
        TempDir dir;
        FileServices& files = SystemFileServices();
        std::string from = dir.Path("data.bin"), to = dir.Path("data.bin_backup"),
                    other = dir.Path("other.bin");
        Bytes contents = Pattern(100000, 2), others = Pattern(5000, 3);
        test::WriteFile(from, contents);
        test::WriteFile(other, others);
        switch (kind) {
            case Link::kSymbolicToSource: std::filesystem::create_symlink(from, to); break;
            case Link::kSymbolicToOther: std::filesystem::create_symlink(other, to); break;
            case Link::kHardToOther: std::filesystem::create_hard_link(other, to); break;
            case Link::kDangling: std::filesystem::create_symlink(dir.Path("nowhere"), to); break;
        }
        int case_number = static_cast<int>(kind);
        EXPECT_EQ(CopyFileToNewFile(files, from.c_str(), to.c_str(), ExistingFile::kKeep).code,
                  kFileErrorExists)
            << case_number;
        ASSERT_FALSE(CopyFileToNewFile(files, from.c_str(), to.c_str(), ExistingFile::kReplace))
            << case_number;
        EXPECT_FALSE(std::filesystem::is_symlink(to)) << case_number;
        EXPECT_EQ(test::ReadFile(to), contents) << case_number;
        EXPECT_EQ(test::ReadFile(from), contents) << case_number;
        EXPECT_EQ(test::ReadFile(other), others) << case_number;
        EXPECT_FALSE(test::Exists(dir.Path("nowhere"))) << case_number;
    }
}
#endif

// A copy cut short (the disk full, a failing flush or rename) leaves the older file at the
// name as it was and no fragment anywhere.
TEST(CopyFileToNewFile, ACopyCutShortLeavesTheOlderFileAndNoFragment) {
    struct Case {
        const char* what;
        FileOp op;  // kCount: the disk fills up
    } cases[] = {{"disk full", FileOp::kCount},
                 {"flush", FileOp::kFlush},
                 {"rename", FileOp::kRename},
                 {"read", FileOp::kReadSome}};
    for (const Case& c : cases) {
        TempDir dir;
        FaultyFileServices files(SystemFileServices());
        std::string from = dir.Path("data.bin"), to = dir.Path("data.bin_backup");
        Bytes contents = Pattern(1600000, 4), older = Pattern(1000, 5);
        test::WriteFile(from, contents);
        test::WriteFile(to, older);
        if (c.op == FileOp::kCount) {
            files.LimitWrites(1u << 20);
        } else {
            files.FailCall(c.op, kFileErrorAccessDenied);
        }
        FileError error = CopyFileToNewFile(files, from.c_str(), to.c_str(), ExistingFile::kReplace);
        EXPECT_EQ(error.code, c.op == FileOp::kCount ? kFileErrorDiskFull : kFileErrorAccessDenied) << c.what;
        EXPECT_EQ(test::ReadFile(to), older) << c.what;
        EXPECT_EQ(test::ReadFile(from), contents) << c.what;
        EXPECT_TRUE(Leftovers(dir, {"data.bin", "data.bin_backup"}).empty()) << c.what;
        EXPECT_EQ(files.OpenFiles(), 0) << c.what;
    }
}

}  // namespace
}  // namespace quillet
