// Writing records into a file in place: the same bytes as the one-byte-at-a-time rules, and
// the file as it was when any write fails.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "patch/patch_apply.h"
#include "platform/forwarding_file_services.h"
#include "platform/test/faulty_file_services.h"
#include "tests/patch/patch_test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quillet {
namespace {

using test::Bytes;
using test::Ips;
using test::TempDir;

// Applies `ips` to a file holding `original`; returns the error code and leaves the result in
// `*result`.
uint32_t ApplyToFile(FileServices& files, const std::string& path, const Bytes& original, const Ips& ips,
                     Bytes* result) {
    // The target is written afresh on each call, so a test can loop over one path and start from
    // `original` again even after a run that changed or failed to change the file.
    test::WriteFile(path, original);
    // ApplyPatch is given the records alone, whereas ReferenceApply is given the whole of bytes(),
    // so the two must not be swapped.
    Bytes records = ips.Records();
    FileHandle target = kNoFile;
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_FALSE(files.Open(path.c_str(), &target));
    FileError error = ApplyPatch(files, target, records.data(), static_cast<uint32_t>(records.size()));
    // The target is closed before it is read back, and it is read back after a failure too,
    // because the rollback tests compare `*result` with the original.
    files.Close(target);
    *result = test::ReadFile(path);
    return error.code;
}

// A random patch over a file of about `extent` bytes: data and run records, overlapping,
// some beyond the end, some across the engine's 256 KiB windows, some empty runs.
Ips RandomPatch(std::mt19937& random, uint32_t extent, int records) {
    Ips ips;
    for (int i = 0; i < records; ++i) {
        uint32_t offset = random() % extent;
        // About one record in eight is moved to a multiple of 262144 or up to 299 bytes below it.
        // With factor 1 and 299 taken off it starts at 261845, so a data record of 300 bytes ends
        // one byte past the boundary. Factors up to 8 reach 2097152, well past the extents some
        // callers pass, which also makes the file grow.
        if (random() % 8 == 0) offset = ((random() % 8) + 1) * 262144u - random() % 300;
        switch (random() % 6) {
            case 0:
                // About a third of the runs get length 0. Such a run must neither write nor make
                // the file grow, even when its offset lies past the end.
                ips.Run(offset, random() % 3 == 0 ? 0 : random() % 70000, static_cast<uint8_t>(random()));
                break;
            case 1: {
                // Lengths go from 1 to 65535. Zero is left out because a size of 0 in an IPS
                // record announces a run, and 65535 is the most its 16-bit size field holds.
                Bytes data(1 + random() % 65535);
                for (auto& byte : data) byte = static_cast<uint8_t>(random());
                ips.Data(offset, data);
                break;
            }
            // Takes the values 2 to 5, so about two thirds of the records are short data of 1 to
            // 300 bytes.
            default: {
                Bytes data(1 + random() % 300);
                for (auto& byte : data) byte = static_cast<uint8_t>(random());
                ips.Data(offset, data);
            }
        }
    }
    // The end marker is required: records without one are refused with kFileErrorEndOfFile, as
    // ACutPatchChangesNothing shows.
    return ips.End();
}

// The generator is taken by reference, so each call continues the same sequence. Passing it by
// value would hand out the same bytes again and again.
Bytes RandomBytes(std::mt19937& random, size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// Each case is checked against ReferenceApply and not against bytes written out here. In the
// overlap case ten 1s become 1 1 7 8 9 1..., then 1 1 7 5 9 1..., then 1 1 7 5 6 1...: the later
// record wins. In the first growth case four 1s are followed by five zeros at positions 4 to 8 and
// the 3 at position 9, ten bytes in all.
TEST(ApplyPatch, WritesWhatTheRulesWrite) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    struct Case {
        const char* name;
        Bytes original;
        Ips ips;
    } cases[] = {
        {"no records", Bytes(10, 1), Ips().End()},
        {"data inside", Bytes(10, 1), Ips().Data(2, {7, 8}).End()},
        {"later record over an earlier one",
         Bytes(10, 1),
         Ips().Data(2, {7, 8, 9}).Data(3, {5}).Run(4, 1, 6).End()},
        {"growth fills with zeros", Bytes(4, 1), Ips().Data(9, {3}).End()},
        {"growth from an empty file", Bytes(), Ips().Run(5, 3, 0xEE).End()},
        {"an empty run writes nothing", Bytes(4, 1), Ips().Run(100, 0, 9).Run(2, 0, 9).End()},
        {"never shortened", Bytes(100, 1), Ips().Data(0, {2}).End().Raw({0, 0, 5})},
        {"records after the end marker are ignored",
         Bytes(10, 1),
         Ips().Data(0, {2}).End().Data(1, {3}).End()},
        {"highest position", Bytes(1, 1), Ips().Data(0xFFFFFF, Bytes(3, 4)).End()},
        {"across a window boundary", Bytes(300000, 1), Ips().Run(262140, 10, 5).Data(262143, {9, 9}).End()},
    };
    for (Case& c : cases) {
        Bytes result;
        // Code 0 stands for no error. ASSERT ends the whole test here, since the result of a
        // failed apply says nothing about the rules.
        ASSERT_EQ(ApplyToFile(files, dir.Path("t.bin"), c.original, c.ips, &result), 0u) << c.name;
        EXPECT_EQ(result, test::ReferenceApply(c.original, c.ips.bytes())) << c.name;
    }
}

TEST(ApplyPatch, RandomPatchesMatchTheRules) {
    TempDir dir;
    FaultyFileServices files(SystemFileServices());
    std::mt19937 random(3);
    for (int round = 0; round < 30; ++round) {
        // The original may be shorter than the offsets drawn on the next line, or even empty, so
        // rounds mix overwriting with growth over a gap.
        Bytes original = RandomBytes(random, random() % 1200000);
        Ips ips = RandomPatch(random, 1300000, 1 + random() % 400);
        Bytes result;
        ASSERT_EQ(ApplyToFile(files, dir.Path("t.bin"), original, ips, &result), 0u);
        ASSERT_EQ(result, test::ReferenceApply(original, ips.bytes())) << "round " << round;
    }
}

TEST(ApplyPatch, TouchesOnlyWhatTheRecordsCover) {
    TempDir dir;
    FaultyFileServices files(SystemFileServices());
    Ips ips;
    // Stretches of 10 bytes start 100000 apart, the last at 9900000, so all lie inside the
    // 10000000-byte target and no two are near each other.
    for (uint32_t i = 0; i < 100; ++i) ips.Data(i * 100000, Bytes(10, 3));
    ips.End();
    Bytes result;
    ASSERT_EQ(ApplyToFile(files, dir.Path("t.bin"), Bytes(10000000, 1), ips, &result), 0u);
    // 100 records of 10 bytes make 1000 bytes written, and the same 1000 are read to keep the old
    // contents for a rollback. ApplyToFile prepares and reads back the file without going through
    // `files`, so the counts belong to ApplyPatch alone.
    EXPECT_EQ(files.BytesWritten(), 1000u);
    EXPECT_EQ(files.BytesRead(), 1000u);
    EXPECT_EQ(files.Calls(FileOp::kWriteAt), 100u);
}

TEST(ApplyPatch, ACutPatchChangesNothing) {
    TempDir dir;
    FaultyFileServices files(SystemFileServices());
    Ips ips;
    // The first record is complete and could be applied, so an engine that wrote while still
    // walking the records would be caught. The second lies past the 20 original bytes and would
    // show as growth.
    ips.Data(0, {1, 2}).Data(50, {3, 4, 5});  // no end marker
    Bytes original(20, 9), result;
    EXPECT_EQ(ApplyToFile(files, dir.Path("t.bin"), original, ips, &result), kFileErrorEndOfFile);
    EXPECT_EQ(result, original);
    EXPECT_EQ(files.Calls(FileOp::kWriteAt), 0u);
}

TEST(ApplyPatch, AnyFailingWritePutsTheFileBack) {
    TempDir dir;
    FaultyFileServices files(SystemFileServices());
    std::mt19937 random(5);
    Bytes original = RandomBytes(random, 7000000);
    // Growth, overlaps and many separate writes.
    Ips ips = RandomPatch(random, 9000000, 200);
    Bytes expected = test::ReferenceApply(original, ips.bytes());
    Bytes result;
    ASSERT_EQ(ApplyToFile(files, dir.Path("t.bin"), original, ips, &result), 0u);
    ASSERT_EQ(result, expected);
    // Taken from the run without faults. Patch and original stay the same below, so each later run
    // makes the same writes up to the one that fails.
    uint32_t writes = files.Calls(FileOp::kWriteAt);
    ASSERT_GT(writes, 20u);
    // The step grows with the position: 1, 2, 3, 4, 6, 8, 11, 14, 18, 23 and so on. The early
    // writes are failed one by one and the later ones are sampled, which keeps the number of 7 MB
    // runs low.
    for (uint32_t failing = 1; failing <= writes; failing += 1 + failing / 4) {
        // The position counts from this call on and not from the creation of the double, so the
        // writes of earlier runs need not be added.
        files.FailCall(FileOp::kWriteAt, kFileErrorDiskFull, failing);
        ASSERT_EQ(ApplyToFile(files, dir.Path("t.bin"), original, ips, &result), kFileErrorDiskFull)
            << failing;
        // Cleared only after ApplyToFile has returned, so the rollback has already happened inside
        // ApplyPatch with the fault still set up.
        files.ClearFaults();
        // The patch makes the file longer, so a rollback that put the bytes back but left the new
        // length would fail here.
        ASSERT_EQ(result.size(), original.size()) << "write " << failing;
        ASSERT_TRUE(result == original) << "write " << failing;
    }
    // A short write: part of a stretch lands before the failure.
    for (uint64_t budget : {uint64_t{0}, uint64_t{1}, uint64_t{5000}, uint64_t{300000}}) {
        // The budget is in bytes: 0 lets nothing land, 1 leaves a single changed byte, and 300000
        // is more than one window of 262144 bytes, so the failure comes after a full window's
        // worth has landed.
        files.LimitWrites(budget);
        ASSERT_EQ(ApplyToFile(files, dir.Path("t.bin"), original, ips, &result), kFileErrorDiskFull)
            << budget;
        files.ClearFaults();
        ASSERT_TRUE(result == original) << "budget " << budget;
    }
}

// A rollback copy of several megabytes: kept in more than one block, all put back.
TEST(ApplyPatch, ALargeRollbackPutsEveryBlockBack) {
    TempDir dir;
    FaultyFileServices files(SystemFileServices());
    std::mt19937 random(21);
    Bytes original = RandomBytes(random, 6000000);
    Ips ips;
    // The stretches adjoin, since each starts where the one before ends (7, 60007, 120007...). The
    // last ends at 6000007, so all of the original but its first 7 bytes has to be kept for the
    // rollback.
    for (uint32_t i = 0; i < 100; ++i) ips.Data(i * 60000 + 7, RandomBytes(random, 60000));
    ips.Data(5999990, RandomBytes(random, 30000)).End();  // and growth at the end
    Bytes result;
    ASSERT_EQ(ApplyToFile(files, dir.Path("t.bin"), original, ips, &result), 0u);
    ASSERT_TRUE(result == test::ReferenceApply(original, ips.bytes()));
    uint32_t writes = files.Calls(FileOp::kWriteAt);
    // Failing the last write of the run means that everything before it has landed, so the
    // rollback has the most to put back.
    files.FailCall(FileOp::kWriteAt, kFileErrorDiskFull, writes);
    ASSERT_EQ(ApplyToFile(files, dir.Path("t.bin"), original, ips, &result), kFileErrorDiskFull);
    EXPECT_TRUE(result == original);
}

TEST(ApplyPatch, AFailingReadStopsBeforeAnyChange) {
    TempDir dir;
    FaultyFileServices files(SystemFileServices());
    Ips ips;
    ips.Data(0, {1}).Data(100000, {2}).End();
    // The two records lie far apart and their old bytes are read separately, so the second ReadAt
    // fails when the first stretch has already been read. The code 1117 must come back to the
    // caller unchanged.
    files.FailCall(FileOp::kReadAt, 1117, 2);
    Bytes original(200000, 7), result;
    EXPECT_EQ(ApplyToFile(files, dir.Path("t.bin"), original, ips, &result), 1117u);
    EXPECT_TRUE(result == original);
}

#ifndef _WIN32
// A real short write: the child process may not make files longer than a limit, and the
// patch grows the target past it.
TEST(ApplyPatch, AFileSizeLimitFailsWithDiskFullAndLeavesTheFileAsItWas) {
    TempDir dir;
    std::mt19937 random(9);
    Bytes original = RandomBytes(random, 100000);
    Ips ips;
    // The run ends at 110000, which is growth that still fits under the limit of 120000 set below.
    // The last record ends at 153000 and does not.
    ips.Data(10, Bytes(500, 1)).Run(90000, 20000, 2).Data(150000, Bytes(3000, 3)).End();
    std::string path = dir.Path("t.bin");
    test::WriteFile(path, original);
    Bytes records = ips.Records();
    // The limit is set in a child because it holds for a whole process, and a lowered hard limit
    // cannot be raised again without privileges. The test process itself must go on writing files.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error, which is what ApplyPatch has to handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {120000, 120000};
        setrlimit(RLIMIT_FSIZE, &limit);
        FileServices& files = SystemFileServices();
        FileHandle target = kNoFile;
        // The child reports through its exit status, since a gtest failure recorded in it would
        // not reach the parent. _exit also skips the exit handlers and the stdio buffers copied
        // from the parent.
        if (files.Open(path.c_str(), &target)) _exit(90);
        FileError error = ApplyPatch(files, target, records.data(), static_cast<uint32_t>(records.size()));
        files.Close(target);
        _exit(error.code == kFileErrorDiskFull ? 0 : 91);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this must hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "90: no open, 91: not Disk full";
    EXPECT_TRUE(test::ReadFile(path) == original);
}
#endif

#ifndef _WIN32
// Address space in use by this process now, in bytes (0 when the system does not say).
uint64_t AddressSpaceInUse() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    uint64_t kib = 0;
    while (std::fgets(line, sizeof(line), status)) {
        // sscanf returns 1 only for the line that starts with the label and carries a number. The
        // figure is in KiB, so 2048 becomes 2097152 bytes; if no line matches, `kib` stays 0.
        if (std::sscanf(line, "VmSize: %" SCNu64, &kib) == 1) break;
    }
    std::fclose(status);
    return kib * 1024;
}

// Runs ApplyPatch in a child process that may map only `headroom` more bytes than it has
// mapped now; its exit status: 0 applied, 1 refused for memory with nothing written, 2 any
// other outcome.
int ApplyWithHeadroom(const std::string& path, const Bytes& records, uint64_t headroom) {
    pid_t child = fork();
    if (child == 0) {
        FaultyFileServices files(SystemFileServices());
        FileHandle target = kNoFile;
        if (files.Open(path.c_str(), &target)) _exit(3);
        // Measured after the records and the double exist, so the headroom is left for what
        // ApplyPatch itself needs. RLIMIT_AS caps the address space as a whole, hence the sum.
        struct rlimit limit = {AddressSpaceInUse() + headroom, RLIM_INFINITY};
        limit.rlim_max = limit.rlim_cur;
        setrlimit(RLIMIT_AS, &limit);
        FileError error = ApplyPatch(files, target, records.data(), records.size());
        // SetSize is counted as well as WriteAt, because growing the target changes it without a
        // single write.
        bool untouched = files.Calls(FileOp::kWriteAt) == 0 && files.Calls(FileOp::kSetSize) == 0;
        _exit(!error ? 0 : error.code == kFileErrorNoMemory && untouched ? 1 : 2);
    }
    int status = 0;
    // -1 covers a failed fork or wait and a child ended by a signal, which keeps a crash apart
    // from the child's own statuses.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs that cover a 16 MiB target eight times over: the journal keeps each position once
// (16 MiB, not 128), and where even that cannot be had the patch is refused before anything
// is written.
TEST(ApplyPatch, TheJournalHoldsEachPositionOnceAndIsTakenBeforeTheFirstWrite) {
    // Without the figure the limit would be the headroom alone, less than the process may already
    // have mapped, and the outcome would say nothing about the journal.
    if (AddressSpaceInUse() == 0) GTEST_SKIP() << "no address space figure here";
    TempDir dir;
    std::mt19937 random(29);
    const uint32_t size = 16u << 20;
    Bytes original = RandomBytes(random, size);
    Ips ips;
    for (int pass = 0; pass < 8; ++pass) {
        // Each pass has 257 runs. The last starts at 16776960 and reaches 65279 bytes past the
        // end, so the target grows too. Later passes overwrite earlier ones, and the result is
        // filled with 7.
        for (uint32_t at = 0; at < size; at += 65535) ips.Run(at, 65535, static_cast<uint8_t>(pass));
    }
    ips.End();
    Bytes records = ips.Records();
    std::string path = dir.Path("t.bin");

    test::WriteFile(path, original);
    EXPECT_EQ(ApplyWithHeadroom(path, records, 64u << 20), 0) << "16 MiB of journal fits in 64 MiB";
    EXPECT_TRUE(test::ReadFile(path) == test::ReferenceApply(original, ips.bytes()));

    test::WriteFile(path, original);
    // 8 MiB cannot hold even one copy of the 16 MiB covered. Status 1 also demands that nothing
    // was written, so running out of memory part of the way through the writes would give 2.
    EXPECT_EQ(ApplyWithHeadroom(path, records, 8u << 20), 1) << "refused before the first write";
    EXPECT_TRUE(test::ReadFile(path) == original);
}
#endif

// The same through a patch file read into memory (the double maps nothing), its walk
// reporting the records' length.
TEST(ApplyPatchFile, MatchesTheRulesForPatchFilesReadIntoMemory) {
    TempDir dir;
    FaultyFileServices files(SystemFileServices());
    std::mt19937 random(13);
    for (int round = 0; round < 6; ++round) {
        Bytes original = RandomBytes(random, 1 + random() % 900000);
        Ips ips = RandomPatch(random, 1000000, 20 + random() % (round < 3 ? 60 : 3000));
        Bytes program = test::PatchProgram(ips, 1000);
        std::string patch_path = dir.Path("p.exe"), target_path = dir.Path("t.bin");
        test::WriteFile(patch_path, program);
        test::WriteFile(target_path, original);
        FileHandle patch = kNoFile, target = kNoFile;
        ASSERT_FALSE(files.Open(patch_path.c_str(), &patch));
        ASSERT_FALSE(files.Open(target_path.c_str(), &target));
        PatchSource source;
        ASSERT_FALSE(OpenPatchSource(files, patch, 1000 + 5, PatchFormat::kIps, &source));
        EXPECT_EQ(source.walk.length, ips.bytes().size() - 5);
        EXPECT_EQ(source.bytes.size, ips.bytes().size() - 5);
        ASSERT_FALSE(ApplyPatchSource(files, target, source, Undo::kInMemory));
        ClosePatchSource(files, &source);
        files.Close(patch);
        files.Close(target);
        ASSERT_TRUE(test::ReadFile(target_path) == test::ReferenceApply(original, ips.bytes()))
            << "round " << round;
    }
}

// A patch streamed from its file (the patch program's way, a part of the records at a time),
// in either format, gives what the rules say; and a read that fails anywhere, while the
// parts are planned or a record's data is read back, leaves the target as it was and is
// reported: never a success with some parts left out.
TEST(StreamPatchSource, MatchesTheRulesAndAFailingReadChangesNothing) {
    TempDir dir;
    std::mt19937 random(31);
    for (int round = 0; round < 40; ++round) {
        const bool wide = round % 2;
        Bytes original = RandomBytes(random, 1 + random() % 300000);
        Ips ips(wide ? Ips::kIps32 : Ips::kIps);
        // Rising records, so that they are planned a few at a time.
        for (uint32_t at = random() % 100; at < 400000; at += 1000 + random() % 30000) {
            if (random() % 3 == 0)
                ips.Run(at, 1 + random() % 900, static_cast<uint8_t>(random()));
            else
                ips.Data(at, RandomBytes(random, 1 + random() % 900));
        }
        ips.End();
        Bytes program = test::PatchProgram(ips, 1000);
        std::string patch_path = dir.Path("p.exe"), target_path = dir.Path("t.bin");
        test::WriteFile(patch_path, program);
        test::WriteFile(target_path, original);
        FaultyFileServices files(SystemFileServices());
        const uint32_t fail_at = round < 4 ? 0 : 1 + random() % 40;  // the nth ReadAt, 0: none
        FileHandle patch = kNoFile, target = kNoFile;
        ASSERT_FALSE(files.Open(patch_path.c_str(), &patch));
        ASSERT_FALSE(files.Open(target_path.c_str(), &target));
        PatchSource source;
        FileError error = StreamPatchSource(files,
                                            patch,
                                            1000 + 5,
                                            wide ? PatchFormat::kIps32 : PatchFormat::kIps,
                                            &source,
                                            nullptr,
                                            nullptr,
                                            3);
        ASSERT_FALSE(error) << "round " << round;
        EXPECT_EQ(source.walk.length, ips.bytes().size() - 5);
        if (fail_at) files.FailCall(FileOp::kReadAt, kFileErrorSharingViolation, fail_at);
        error = ApplyPatchSource(files, target, source, Undo::kInMemory);
        ClosePatchSource(files, &source);
        files.Close(patch);
        files.Close(target);
        const Bytes result = test::ReadFile(target_path);
        if (error) {
            EXPECT_EQ(error.code, kFileErrorSharingViolation) << "round " << round;
            EXPECT_TRUE(result == original) << "round " << round;
        } else {
            EXPECT_TRUE(result == test::ReferenceApply(original, ips.bytes())) << "round " << round;
        }
    }
}

// The result written into a new file of its own (the host tool's way for a patch that rewrites
// most of its target): the rules' bytes, the bytes no record covers copied from the original
// (which stays as it was), whether the plan is whole (overlapping records) or comes a part at
// a time (rising records, streamed, three pieces a part); a failing read is reported.
TEST(ApplyPatchSourceInto, WritesWhatTheRulesMakeOfTheOriginalAndLeavesItAlone) {
    TempDir dir;
    std::mt19937 random(41);
    for (int round = 0; round < 24; ++round) {
        const bool rising = round % 2;
        Bytes original = round == 0 ? Bytes() : RandomBytes(random, 1 + random() % 700000);
        Ips ips;
        if (rising) {
            for (uint32_t at = random() % 100; at < 800000; at += 1000 + random() % 90000) {
                if (random() % 3 == 0)
                    ips.Run(at, random() % 900, static_cast<uint8_t>(random()));
                else
                    ips.Data(at, RandomBytes(random, 1 + random() % 900));
            }
            ips.End();
        } else {
            ips = round == 2 ? Ips().End() : RandomPatch(random, 800000, 1 + random() % 300);
        }
        Bytes program = test::PatchProgram(ips, 1000);
        std::string patch_path = dir.Path("p.exe"), original_path = dir.Path("o.bin"),
                    result_path = dir.Path("r.bin");
        test::WriteFile(patch_path, program);
        test::WriteFile(original_path, original);
        test::WriteFile(result_path, Bytes());
        FaultyFileServices files(SystemFileServices());
        const uint32_t fail_at = round < 8 ? 0 : 1 + random() % 30;  // the nth ReadAt, 0: none
        FileHandle patch = kNoFile, from = kNoFile, result = kNoFile;
        ASSERT_FALSE(files.Open(patch_path.c_str(), &patch));
        ASSERT_FALSE(files.Open(original_path.c_str(), &from));
        ASSERT_FALSE(files.Open(result_path.c_str(), &result));
        PatchSource source;
        ASSERT_FALSE(rising ? StreamPatchSource(
                                  files, patch, 1000 + 5, PatchFormat::kIps, &source, nullptr, nullptr, 3)
                            : OpenPatchSource(files, patch, 1000 + 5, PatchFormat::kIps, &source))
            << "round " << round;
        if (fail_at) files.FailCall(FileOp::kReadAt, kFileErrorSharingViolation, fail_at);
        FileError error = ApplyPatchSourceInto(files, from, result, source);
        ClosePatchSource(files, &source);
        files.Close(patch);
        files.Close(from);
        files.Close(result);
        EXPECT_TRUE(test::ReadFile(original_path) == original) << "round " << round;
        if (error) {
            EXPECT_EQ(error.code, kFileErrorSharingViolation) << "round " << round;
        } else {
            EXPECT_TRUE(test::ReadFile(result_path) == test::ReferenceApply(original, ips.bytes()))
                << "round " << round << (rising ? " (rising)" : "");
        }
    }
}

TEST(ApplyPatchFile, ACutOrFailingPatchFileChangesNothing) {
    TempDir dir;
    FaultyFileServices files(SystemFileServices());
    std::mt19937 random(17);
    Ips ips = RandomPatch(random, 600000, 400);
    Bytes cut = ips.bytes();
    // The end marker is three bytes, so taking off four also removes the last byte in front of it.
    cut.erase(cut.end() - 4, cut.end());
    Bytes original = RandomBytes(random, 500000);
    std::string patch_path = dir.Path("p.ips"), target_path = dir.Path("t.bin");
    test::WriteFile(patch_path, cut);
    test::WriteFile(target_path, original);
    FileHandle patch = kNoFile, target = kNoFile;
    ASSERT_FALSE(files.Open(patch_path.c_str(), &patch));
    ASSERT_FALSE(files.Open(target_path.c_str(), &target));
    EXPECT_EQ(ApplyPatchFile(files, target, patch, 5).code, kFileErrorEndOfFile);
    EXPECT_EQ(files.Calls(FileOp::kWriteAt), 0u);
    // A failing read of the patch: it is read before anything is written.
    test::WriteFile(patch_path, ips.bytes());
    files.FailCall(FileOp::kReadSome, 1117, 1);
    EXPECT_EQ(ApplyPatchFile(files, target, patch, 5).code, 1117u);
    // The count runs over both attempts, so neither the cut patch nor the failing read led to a
    // write.
    EXPECT_EQ(files.Calls(FileOp::kWriteAt), 0u);
    files.Close(patch);
    files.Close(target);
    EXPECT_TRUE(test::ReadFile(target_path) == original);
}

// The system's services, with the patch file cut to `cut_to` bytes by another hand right
// before the `cut_at`-th WriteAt (1 = the first).
class CuttingFileServices final : public ForwardingFileServices {
public:
    CuttingFileServices(FileHandle patch, uint64_t cut_to, uint32_t cut_at)
        : ForwardingFileServices(SystemFileServices()), patch_(patch), cut_to_(cut_to), cut_at_(cut_at) {}
    FileError WriteAt(FileHandle file, uint64_t position, const void* data, uint32_t size) override {
        // Counting before comparing makes 1 mean the first write, and the equality makes the cut
        // happen once.
        if (++writes_ == cut_at_) {
            EXPECT_FALSE(inner_.SetSize(patch_, cut_to_));
        }
        // The write itself still goes through and reports its own result, so the apply has to
        // notice the shortened patch by other means than a failed write.
        return inner_.WriteAt(file, position, data, size);
    }

private:
    // Borrowed: the class does not close it. The caller must keep it open, and open for writing,
    // for as long as writes may come.
    FileHandle patch_;
    uint64_t cut_to_;
    uint32_t cut_at_;
    uint32_t writes_ = 0;
};

// Through the system's services the patch file is mapped where the system can: the same
// bytes as the rules, a cut patch changes nothing, and a mapped patch file cut short by
// someone else half-way through the writes puts the target back.
TEST(ApplyPatchFile, MappedFilesGiveTheSameResultAndThePatchCutMidwayIsRolledBack) {
    TempDir dir;
    FileServices& files = SystemFileServices();
    std::mt19937 random(19);
    std::string patch_path = dir.Path("p.exe"), target_path = dir.Path("t.bin");
    for (int round = 0; round < 4; ++round) {
        Bytes original = RandomBytes(random, 1 + random() % 900000);
        Ips ips = RandomPatch(random, 1000000, 20 + random() % 2000);
        // The leading part grows by a byte each round, so the records start at 1005, 1006, 1007
        // and 1008 and are read from different alignments.
        test::WriteFile(patch_path, test::PatchProgram(ips, 1000 + round));
        test::WriteFile(target_path, original);
        FileHandle patch = kNoFile, target = kNoFile;
        ASSERT_FALSE(files.OpenRead(patch_path.c_str(), &patch));
        ASSERT_FALSE(files.Open(target_path.c_str(), &target));
        ASSERT_FALSE(ApplyPatchFile(files, target, patch, 1000 + round + 5));
        files.Close(patch);
        files.Close(target);
        ASSERT_TRUE(test::ReadFile(target_path) == test::ReferenceApply(original, ips.bytes()))
            << "round " << round;
    }

    Ips ips;
    // The last of these records ends at 899900 while the original has 600000 bytes, so a rollback
    // has to undo growth as well as overwriting.
    for (uint32_t i = 0; i < 3000; ++i) ips.Data(i * 300, RandomBytes(random, 200));
    ips.Data(950000, RandomBytes(random, 60000)).End();
    Bytes original = RandomBytes(random, 600000);
    Bytes program = test::PatchProgram(ips, 1000);
    // Two bytes less leaves just the first letter of the end marker, with all records whole.
    Bytes cut(program.begin(), program.end() - 2);
    test::WriteFile(patch_path, cut);
    test::WriteFile(target_path, original);
    FileHandle patch = kNoFile, target = kNoFile;
    ASSERT_FALSE(files.OpenRead(patch_path.c_str(), &patch));
    ASSERT_FALSE(files.Open(target_path.c_str(), &target));
    EXPECT_EQ(ApplyPatchFile(files, target, patch, 1000 + 5).code, kFileErrorEndOfFile);
    files.Close(patch);
    files.Close(target);
    EXPECT_TRUE(test::ReadFile(target_path) == original);

    test::WriteFile(patch_path, program);
    // Opened with Open and not OpenRead as above, because CuttingFileServices changes the length
    // of the patch through this handle.
    ASSERT_FALSE(files.Open(patch_path.c_str(), &patch));
    ASSERT_FALSE(files.Open(target_path.c_str(), &target));
    FileView probe = kNoView;
    // MapView can succeed and still give no data where the system does not map files. The probe
    // tells which of the two outcomes below to expect.
    ASSERT_FALSE(files.MapView(patch, 0, program.size(), &probe));
    bool mapped = probe.data != nullptr;
    files.UnmapView(probe);
    // The patch file is 676013 bytes long, so a cut to 300000 falls among the records and takes
    // away data still to be written. Two writes have gone through by then, so there is something
    // to put back.
    CuttingFileServices cutting(patch, 300000, 3);
    FileError error = ApplyPatchFile(cutting, target, patch, 1000 + 5);
    files.Close(patch);
    files.Close(target);
    if (mapped) {
        EXPECT_EQ(error.code, kFileErrorEndOfFile);
        EXPECT_TRUE(test::ReadFile(target_path) == original);
    } else {
        // Read whole before the first write: the cut comes too late to matter.
        EXPECT_FALSE(error);
        EXPECT_TRUE(test::ReadFile(target_path) == test::ReferenceApply(original, ips.bytes()));
    }
}

// Mapped by the system's services, read by the double that maps nothing: the same bytes.
TEST(LoadFileBytes, BringsTheRestOfTheFileIntoMemory) {
    TempDir dir;
    FaultyFileServices unmapped(SystemFileServices());
    std::string path = dir.Path("p.bin");
    test::WriteFile(path, test::Text("0123456789"));
    // The cast gives both entries the type FileServices*; a braced list with two different pointer
    // types would not compile here.
    for (FileServices* files : {static_cast<FileServices*>(&unmapped), &SystemFileServices()}) {
        FileHandle file = kNoFile;
        ASSERT_FALSE(files->Open(path.c_str(), &file));
        FileBytes bytes;
        ASSERT_FALSE(LoadFileBytes(*files, file, 4, &bytes));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data), bytes.size), "456789");
        EXPECT_TRUE(FileBytesIntact(*files, bytes));
        // Released before `bytes` is filled again, since the next load would overwrite what is
        // needed to give the first one back.
        ReleaseFileBytes(*files, &bytes);
        // Starting exactly at the end of the ten bytes is no error and gives an empty result.
        ASSERT_FALSE(LoadFileBytes(*files, file, 10, &bytes));
        EXPECT_EQ(bytes.size, 0u);
        ReleaseFileBytes(*files, &bytes);
        files->Close(file);
    }
    // Positions 4 to 9 are six bytes and the load from position 10 adds none, so the four bytes
    // before the start were not read.
    EXPECT_EQ(unmapped.BytesRead(), 6u);
}

}  // namespace
}  // namespace quillet
