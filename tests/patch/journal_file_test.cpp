// The undo journal on the disk: it puts any target back byte for byte and to its length, it
// holds each covered original byte once, a journal that cannot be written whole is not there
// at all, and a damaged one is refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "patch/crc32.h"
#include "patch/journal_file.h"
#include "patch/patch_apply.h"
#include "platform/test/faulty_file_services.h"
#include "tests/patch/patch_test_support.h"

namespace quillet {
namespace {

using test::Bytes;
using test::Ips;
using test::TempDir;

constexpr uint64_t kFirstRecord = 5;  // behind "PATCH" in a bare IPS file

Bytes Random(std::mt19937& random, size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// Records over a file of about `extent` bytes: data and runs, overlapping, some past the end,
// and some covering the same stretch again and again.
Ips RandomRecords(std::mt19937& random, uint32_t extent, int records) {
    Ips ips;
    for (int i = 0; i < records; ++i) {
        uint32_t offset = random() % extent;
        if (random() % 3 == 0) {
            ips.Run(offset, random() % 65536, static_cast<uint8_t>(random()));
        } else {
            ips.Data(offset, Random(random, 1 + random() % 2000));
        }
    }
    return ips.End();
}

struct Files {
    TempDir dir;
    std::string patch = dir.Path("p.ips"), target = dir.Path("t.bin"),
                journal = dir.Path("t.bin.quillet-journal");
    FileHandle patch_file = kNoFile, target_file = kNoFile;
    PatchSource source{};
    uint32_t crc = 0;  // the original's

    void Open(FileServices& files, const Ips& ips, const Bytes& original,
              uint32_t part_pieces = kPlanPartPieces) {
        crc = Crc32(kCrc32Start, original.data(), original.size());
        test::WriteFile(patch, ips.bytes());
        test::WriteFile(target, original);
        ASSERT_FALSE(files.OpenRead(patch.c_str(), &patch_file));
        ASSERT_FALSE(
            OpenPatchSource(files, patch_file, kFirstRecord, PatchFormat::kIps, &source, part_pieces));
        ASSERT_FALSE(files.Open(target.c_str(), &target_file));
    }
    void Close(FileServices& files) {
        ClosePatchSource(files, &source);
        files.Close(patch_file);
        files.Close(target_file);
    }
    size_t Names() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.root()),
                                                 std::filesystem::directory_iterator()));
    }
};

TEST(JournalFile, PutsAnyTargetBackAfterItsPatchAndHoldsEachCoveredByteOnce) {
    std::mt19937 random(5);
    FileServices& files = SystemFileServices();
    for (int round = 0; round < 12; ++round) {
        Files f;
        Bytes original = Random(random, random() % 600000);
        Ips ips = RandomRecords(random, 700000, 1 + random() % 300);
        f.Open(files, ips, original);
        ASSERT_FALSE(SaveJournal(files, f.target_file, f.source, f.journal.c_str(), f.crc)) << round;
        ASSERT_FALSE(ApplyPatchSource(files, f.target_file, f.source, Undo::kInMemory)) << round;
        EXPECT_EQ(test::ReadFile(f.target), test::ReferenceApply(original, ips.bytes())) << round;

        // Never more than one copy of each original byte the records cover, with a little
        // bookkeeping per covered stretch.
        Bytes covered(original.size());
        Bytes patched_once = test::ReferenceApply(Bytes(original.size(), 0), ips.bytes());
        Bytes patched_twice = test::ReferenceApply(Bytes(original.size(), 1), ips.bytes());
        size_t covered_bytes = 0, stretches = 0;
        for (size_t i = 0; i < original.size(); ++i) {
            bool is_covered = patched_once[i] != 0 || patched_twice[i] != 1;
            covered_bytes += is_covered;
            stretches += is_covered && (i == 0 || !(patched_once[i - 1] != 0 || patched_twice[i - 1] != 1));
        }
        uint64_t journal_size = std::filesystem::file_size(f.journal);
        EXPECT_LE(journal_size, 48 + covered_bytes + 16 * stretches) << round;

        ASSERT_FALSE(RestoreJournal(files, f.target_file, f.journal.c_str())) << round;
        f.Close(files);
        EXPECT_EQ(test::ReadFile(f.target), original) << round;
        EXPECT_TRUE(test::Exists(f.journal)) << "the caller removes it";
    }
}

// A write that fails at any point (the first, one in the middle, the last, one that grows the
// file) is put back byte for byte and to the original length: by the host tool's journal on
// the disk (the applier keeps nothing in memory), also when that journal is several times the
// size of the buffer it is read back through, or by the applier's own copy in memory; for
// records in any order, and for records that rise without overlapping, which are planned a
// part at a time (parts of one record and of a few, whose ends fall inside runs and windows).
TEST(JournalFile, AWriteFailingAnywhereIsPutBack) {
    std::mt19937 random(8);
    FaultyFileServices files(SystemFileServices());
    Bytes original = Random(random, 900000);
    Ips any_order, rising;
    for (uint32_t at = 1000; at < 1000000; at += 40000 + random() % 80000) {
        any_order.Data(at, Random(random, 1 + random() % 3000));
    }
    any_order.Run(200000, 65535, 9).Run(260000, 65535, 8).Run(500000, 65535, 7).Run(900500, 3000, 6);
    any_order.Run(330000, 65535, 5).Data(600000, Random(random, 65535));
    any_order.Data(100, Random(random, 60000)).Data(700000, Random(random, 65535)).End();
    for (uint32_t at = 0; at < 1000000;) {
        uint32_t length = 1 + random() % 65535;
        if (random() % 3 == 0) {
            rising.Run(at, length, static_cast<uint8_t>(random()));
        } else {
            rising.Data(at, Random(random, length));
        }
        at += length + (random() % 2 ? 0 : random() % 30000);
    }
    rising.End();
    const struct {
        const Ips& ips;
        uint32_t part_pieces;
        Undo undo;
    } cases[] = {
        {any_order, kPlanPartPieces, Undo::kByCaller},
        {rising, kPlanPartPieces, Undo::kByCaller},
        {rising, 1, Undo::kByCaller},
        {rising, 5, Undo::kByCaller},
        {any_order, kPlanPartPieces, Undo::kInMemory},
        {rising, 3, Undo::kInMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (&c.ips == &rising ? "rising" : "any order") << ", parts of "
                                        << c.part_pieces << (c.undo == Undo::kInMemory ? ", in memory" : ""));
        Bytes patched = test::ReferenceApply(original, c.ips.bytes());
        uint32_t writes = 0;
        for (uint32_t nth = 1;; ++nth) {
            Files f;
            f.Open(files, c.ips, original, c.part_pieces);
            if (c.undo == Undo::kByCaller) {
                ASSERT_FALSE(SaveJournal(files, f.target_file, f.source, f.journal.c_str(), f.crc));
                ASSERT_GT(std::filesystem::file_size(f.journal), 3u * 128 * 1024) << "larger than the buffer";
            }
            uint32_t before = files.Calls(FileOp::kWriteAt);
            files.FailCall(FileOp::kWriteAt, kFileErrorDiskFull, nth);
            FileError error = ApplyPatchSource(files, f.target_file, f.source, c.undo);
            files.ClearFaults();
            if (!error) {
                writes = files.Calls(FileOp::kWriteAt) - before;
                f.Close(files);
                EXPECT_EQ(test::ReadFile(f.target), patched);
                break;
            }
            EXPECT_EQ(error.code, kFileErrorDiskFull) << nth;
            if (c.undo == Undo::kByCaller) {
                ASSERT_FALSE(RestoreJournal(files, f.target_file, f.journal.c_str())) << nth;
            }
            f.Close(files);
            ASSERT_EQ(test::ReadFile(f.target), original) << "write " << nth;
        }
        EXPECT_GT(writes, 10u) << "failures at many points";
    }
}

// A journal the disk cannot hold, or one whose flush or rename fails, is not there at all:
// the apply is refused before its first write with nothing to clean up.
TEST(JournalFile, AJournalThatCannotBeWrittenWholeLeavesNothing) {
    std::mt19937 random(6);
    for (FileOp op : {FileOp::kCount, FileOp::kFlush, FileOp::kRename, FileOp::kReadAt}) {
        Files f;
        FaultyFileServices files(SystemFileServices());
        Bytes original = Random(random, 300000);
        f.Open(files, Ips().Run(0, 65535, 1).Run(100000, 65535, 2).End(), original);
        if (op == FileOp::kCount) {
            files.LimitWrites(70000);
        } else {
            files.FailCall(op, kFileErrorAccessDenied);
        }
        EXPECT_TRUE(SaveJournal(files, f.target_file, f.source, f.journal.c_str(), f.crc).failed());
        f.Close(files);
        EXPECT_EQ(f.Names(), 2u) << "only the patch and the target";
        EXPECT_EQ(test::ReadFile(f.target), original);
        EXPECT_EQ(files.OpenFiles(), 0);
    }
}

// A journal cut short or changed anywhere is refused before a byte of the target is written.
TEST(JournalFile, ADamagedJournalIsRefusedBeforeAnyWrite) {
    std::mt19937 random(7);
    FileServices& files = SystemFileServices();
    Files f;
    Bytes original = Random(random, 200000);
    Ips ips = RandomRecords(random, 200000, 40);
    f.Open(files, ips, original);
    ASSERT_FALSE(SaveJournal(files, f.target_file, f.source, f.journal.c_str(), f.crc));
    ASSERT_FALSE(ApplyPatchSource(files, f.target_file, f.source, Undo::kInMemory));
    Bytes patched = test::ReadFile(f.target), journal = test::ReadFile(f.journal);
    for (int trial = 0; trial < 40; ++trial) {
        Bytes damaged = journal;
        if (trial % 2 == 0) {
            damaged.resize(random() % journal.size());
        } else {
            damaged[random() % journal.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        }
        test::WriteFile(f.journal, damaged);
        EXPECT_EQ(RestoreJournal(files, f.target_file, f.journal.c_str()).code, kFileErrorNotJournal)
            << trial;
        EXPECT_EQ(test::ReadFile(f.target), patched) << trial;
    }
    test::WriteFile(f.journal, journal);
    ASSERT_FALSE(RestoreJournal(files, f.target_file, f.journal.c_str()));
    f.Close(files);
    EXPECT_EQ(test::ReadFile(f.target), original);
}

// Every field of the header is covered: the original's length one byte longer or a TiB, the
// count of stretches, the bytes of the entries, the original's CRC-32: each is refused with
// nothing written.
TEST(JournalFile, EveryHeaderFieldIsChecked) {
    std::mt19937 random(11);
    FileServices& files = SystemFileServices();
    Files f;
    Bytes original = Random(random, 100000);
    f.Open(files, RandomRecords(random, 120000, 20), original);
    ASSERT_FALSE(SaveJournal(files, f.target_file, f.source, f.journal.c_str(), f.crc));
    ASSERT_FALSE(ApplyPatchSource(files, f.target_file, f.source, Undo::kInMemory));
    const Bytes patched = test::ReadFile(f.target), journal = test::ReadFile(f.journal);
    auto field = [&](const Bytes& bytes, size_t at) {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i) value = value << 8 | bytes[at + i];
        return value;
    };
    const struct {
        const char* what;
        size_t at;
        uint64_t value;
    } cases[] = {
        {"length + 1", 8, field(journal, 8) + 1},
        {"length 2^40", 8, uint64_t{1} << 40},
        {"stretches + 1", 16, field(journal, 16) + 1},
        {"entry bytes - 1", 24, field(journal, 24) - 1},
        {"CRC-32 + 1", 32, field(journal, 32) + 1},
    };
    for (const auto& c : cases) {
        Bytes damaged = journal;
        for (int i = 0; i < 8; ++i) damaged[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        test::WriteFile(f.journal, damaged);
        EXPECT_EQ(RestoreJournal(files, f.target_file, f.journal.c_str()).code, kFileErrorNotJournal)
            << c.what;
        EXPECT_EQ(test::ReadFile(f.target), patched) << c.what;
    }
    f.Close(files);
}

// A journal is only laid back into the file it was kept for: another file of the target's
// name (of any length, or the patched target changed where the journal does not reach) is
// refused with nothing written, and the right one is put back.
TEST(JournalFile, AJournalIsLaidOnlyIntoTheFileItWasKeptFor) {
    std::mt19937 random(12);
    FileServices& files = SystemFileServices();
    Files f;
    Bytes original = Random(random, 300000);
    f.Open(files,
           Ips().Data(1000, Random(random, 500)).Run(200000, 3000, 7).Data(310000, {1, 2}).End(),
           original);
    ASSERT_FALSE(SaveJournal(files, f.target_file, f.source, f.journal.c_str(), f.crc));
    ASSERT_FALSE(ApplyPatchSource(files, f.target_file, f.source, Undo::kInMemory));
    const Bytes patched = test::ReadFile(f.target);
    f.Close(files);
    Bytes changed_outside = patched;
    changed_outside[50000] ^= 1;
    Bytes shorter(patched.begin(), patched.begin() + 250000);
    const struct {
        const char* what;
        Bytes file;
    } others[] = {
        {"a file of 5 bytes", {'h', 'e', 'l', 'l', 'o'}},
        {"an empty file", {}},
        {"the patched file changed where no record writes", changed_outside},
        {"the patched file cut short", shorter},
    };
    for (const auto& other : others) {
        test::WriteFile(f.target, other.file);
        FileHandle target = kNoFile;
        ASSERT_FALSE(files.Open(f.target.c_str(), &target));
        EXPECT_EQ(RestoreJournal(files, target, f.journal.c_str()).code, kFileErrorNotJournalsTarget)
            << other.what;
        files.Close(target);
        EXPECT_EQ(test::ReadFile(f.target), other.file) << other.what;
    }
    test::WriteFile(f.target, patched);
    FileHandle target = kNoFile;
    ASSERT_FALSE(files.Open(f.target.c_str(), &target));
    EXPECT_FALSE(RestoreJournal(files, target, f.journal.c_str()));
    files.Close(target);
    EXPECT_EQ(test::ReadFile(f.target), original);
}

// A journal an earlier version left behind (checked a byte at a time) is still put back, and
// refused when damaged or when a stretch reaches past the original length, also one whose end
// wraps round past the largest position.
TEST(JournalFile, AJournalOfTheEarlierFormatIsStillPutBack) {
    auto put = [](Bytes& out, uint64_t value) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    auto journal_of = [&](uint64_t position, const Bytes& kept) {
        Bytes payload;
        put(payload, position);
        put(payload, kept.size());
        payload.insert(payload.end(), kept.begin(), kept.end());
        uint64_t check = 14695981039346656037ull;
        for (uint8_t byte : payload) check = (check ^ byte) * 1099511628211ull;
        Bytes journal = {'Q', 'U', 'I', 'L', 'J', 'R', 'N', '1'};
        put(journal, 10);
        put(journal, 1);
        put(journal, payload.size());
        put(journal, check);
        journal.insert(journal.end(), payload.begin(), payload.end());
        return journal;
    };
    Bytes damaged = journal_of(3, {'o', 'l', 'd', '!'});
    damaged.back() ^= 1;
    const struct {
        Bytes journal;
        bool whole;
    } cases[] = {
        {journal_of(3, {'o', 'l', 'd', '!'}), true},
        {damaged, false},
        {journal_of(8, {'o', 'l', 'd', '!'}), false},
        {journal_of(UINT64_MAX - 1, {'o', 'l', 'd', '!'}), false},
    };
    FileServices& files = SystemFileServices();
    TempDir dir;
    std::string target = dir.Path("t.bin"), path = dir.Path("t.bin.quillet-journal");
    for (const auto& c : cases) {
        test::WriteFile(path, c.journal);
        test::WriteFile(target, Bytes(20, 'x'));
        FileHandle file = kNoFile;
        ASSERT_FALSE(files.Open(target.c_str(), &file));
        FileError error = RestoreJournal(files, file, path.c_str());
        files.Close(file);
        if (!c.whole) {
            EXPECT_EQ(error.code, kFileErrorNotJournal);
            EXPECT_EQ(test::ReadFile(target), Bytes(20, 'x'));
        } else {
            EXPECT_FALSE(error);
            EXPECT_EQ(test::ReadFile(target), Bytes({'x', 'x', 'x', 'o', 'l', 'd', '!', 'x', 'x', 'x'}));
        }
    }
}

}  // namespace
}  // namespace quillet
