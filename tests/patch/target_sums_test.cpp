// The sums a check compares, from one read of the target: the target's own, and those of the
// file the planned writes make of it, for records in any order (later over earlier), runs,
// growth past the end and windows the records cross, planned whole or a part at a time, with
// the patch in memory or read from its file as it is walked (the patch program's way).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "patch/crc32.h"
#include "patch/target_sums.h"
#include "tests/patch/patch_test_support.h"

namespace quillet {
namespace {

using test::Bytes;
using test::Ips;
using test::TempDir;

Bytes Random(std::mt19937& random, size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

uint32_t Crc(const Bytes& bytes) { return Crc32(kCrc32Start, bytes.data(), bytes.size()); }

TEST(TargetSums, ForetellTheResultOfAnyRecords) {
    std::mt19937 random(21);
    FileServices& files = SystemFileServices();
    for (int round = 0; round < 80; ++round) {
        const bool rising = round % 2 == 1;
        const bool streamed = round % 4 >= 2;
        const Bytes original = Random(random, round == 0 ? 0 : random() % 300000);
        Ips ips;
        uint32_t offset = random() % 1000;
        for (int i = 0, records = 1 + random() % 60; i < records; ++i) {
            if (!rising) offset = random() % 400000;
            const uint32_t length = 1 + random() % 70000 % 65535;
            if (random() % 3 == 0) {
                ips.Run(offset, length, static_cast<uint8_t>(random()));
            } else {
                ips.Data(offset, Random(random, length));
            }
            if (rising) offset += length + random() % 5000;
        }
        ips.End();
        TempDir dir;
        const std::string patch = dir.Path("p.ips"), target = dir.Path("t.bin");
        test::WriteFile(patch, ips.bytes());
        test::WriteFile(target, original);
        FileHandle patch_file = kNoFile, target_file = kNoFile;
        ASSERT_FALSE(files.OpenRead(patch.c_str(), &patch_file));
        ASSERT_FALSE(files.OpenRead(target.c_str(), &target_file));
        PatchSource source{};
        // Small parts, so that a window's pieces fall into two of them.
        if (streamed) {
            ASSERT_FALSE(
                StreamPatchSource(files, patch_file, 5, PatchFormat::kIps, &source, nullptr, nullptr, 3))
                << round;
        } else {
            ASSERT_FALSE(OpenPatchSource(files, patch_file, 5, PatchFormat::kIps, &source, 3)) << round;
        }
        TargetSums sums{};
        ASSERT_FALSE(SumTarget(files, target_file, source, &sums)) << round;
        const Bytes result = test::ReferenceApply(original, ips.bytes());
        EXPECT_EQ(sums.size, original.size()) << round;
        EXPECT_EQ(sums.crc, Crc(original)) << round;
        EXPECT_EQ(sums.result_size, result.size()) << round;
        EXPECT_EQ(sums.result_crc, Crc(result)) << round;
        TargetSums alone{};
        ASSERT_FALSE(SumTarget(files, target_file, source, &alone, false)) << round;
        EXPECT_EQ(alone.size, original.size()) << round;
        EXPECT_EQ(alone.crc, Crc(original)) << round;
        // Summing leaves the plan as the apply walks it: the apply still makes the result.
        FileHandle written = kNoFile;
        ASSERT_FALSE(files.Close(target_file));
        ASSERT_FALSE(files.Open(target.c_str(), &written));
        ASSERT_FALSE(ApplyPatchSource(files, written, source, Undo::kInMemory)) << round;
        files.Close(written);
        EXPECT_EQ(test::ReadFile(target), result) << round;
        ClosePatchSource(files, &source);
        files.Close(patch_file);
    }
}

}  // namespace
}  // namespace quillet
