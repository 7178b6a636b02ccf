// The marker search, the record reader and the self-copy, on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "patch/embedded_patch.h"
#include "patch/patch_memory.h"
#include "platform/test/faulty_file_services.h"
#include "tests/patch/patch_test_support.h"

namespace quillet {
namespace {

using test::Bytes;
using test::Ips;
using test::TempDir;

const Bytes kMarker = {0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};
const Bytes kMarker32 = {0, 0, 0, 0, 'I', 'P', 'S', '3', '2'};

// The search as one position after the other: the behaviour the fast scan must keep. `*wide`
// (optional) says whether the first marker is the IPS32 one.
int64_t NaiveFind(const Bytes& data, bool* wide = nullptr) {
    for (size_t p = 0; p + kMarker.size() <= data.size(); ++p) {
        for (const Bytes* marker : {&kMarker, &kMarker32}) {
            if (std::memcmp(data.data() + p, marker->data(), marker->size()) == 0) {
                if (wide) *wide = marker == &kMarker32;
                return static_cast<int64_t>(p);
            }
        }
    }
    return -1;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Runs FindEmbeddedPatch over `data` stored in a file; -1 when nothing is found, else the
// position of the first record, checked against the file position afterwards.
int64_t FindInFile(const Bytes& data) {
    TempDir dir;
    std::string path = dir.Path("image.bin");
    test::WriteFile(path, data);
    FileServices& files = SystemFileServices();
    FileHandle file = kNoFile;
    EXPECT_FALSE(files.Open(path.c_str(), &file));
    // Starts as true so that a search that finds nothing has to clear it; left alone, it would
    // give 0 here instead of -1.
    bool found = true;
    uint64_t first = 0;
    EXPECT_FALSE(FindEmbeddedPatch(files, file, &found, &first));
    int64_t result = -1;
    if (found) {
        uint8_t next = 0;
        uint32_t done = 0;
        EXPECT_FALSE(files.ReadSome(file, &next, 1, &done));
        // A marker that ends the file puts the first record at data.size(), where there is no byte
        // to compare. The read above still has to succeed there.
        if (first < data.size()) {
            EXPECT_EQ(done, 1u);
            EXPECT_EQ(next, data[first]) << "the file stands at the first record";
        }
        result = static_cast<int64_t>(first);
    }
    files.Close(file);
    return result;
}

TEST(FindPatchMarker, SmallCases) {
    struct Case {
        const char* name;
        Bytes data;
        int64_t at;
    } cases[] = {
        {"empty", {}, -1},
        {"eight bytes", Bytes(kMarker.begin(), kMarker.end() - 1), -1},
        {"the marker alone", kMarker, 0},
        {"behind an image", Join({test::Text("MZ\x90"), kMarker, test::Text("EOF")}), 3},
        {"three zeros only", Join({test::Text("ab"), Bytes{0, 0, 0}, test::Text("PATCH")}), -1},
        {"PATCX", Join({Bytes{0, 0, 0, 0}, test::Text("PATCX")}), -1},
        {"five zeros", Join({Bytes{0}, kMarker}), 1},
        {"two markers: the first", Join({test::Text("x"), kMarker, test::Text("yy"), kMarker}), 1},
        {"marker at the very end", Join({Bytes(100, 0x50), kMarker}), 100},
        {"PATCH at the start", test::Text("PATCHEOF"), -1},
        {"the IPS32 marker alone", kMarker32, 0},
        {"IPS32 before PATCH", Join({test::Text("ab"), kMarker32, kMarker}), 2},
        {"PATCH before IPS32", Join({test::Text("ab"), kMarker, kMarker32}), 2},
        {"IPS3X", Join({Bytes{0, 0, 0, 0}, test::Text("IPS3X"), Bytes{0, 0, 0}, test::Text("IPS32")}), -1},
        {"IPS32 on zeros", Join({Bytes(7, 0), test::Text("IPS32")}), 3},
        {"IPS32 at the start", test::Text("IPS32EEOF"), -1},
    };
    for (const Case& c : cases) {
        bool wide = false;
        EXPECT_EQ(NaiveFind(c.data, &wide), c.at) << c.name;
        PatchFormat format = wide ? PatchFormat::kIps : PatchFormat::kIps32;  // the other one
        EXPECT_EQ(FindPatchMarker(c.data.data(), c.data.size(), &format), c.at) << c.name;
        if (c.at >= 0) {
            EXPECT_EQ(format, wide ? PatchFormat::kIps32 : PatchFormat::kIps) << c.name;
        }
        int64_t in_file = FindInFile(c.data);
        EXPECT_EQ(in_file, c.at < 0 ? -1 : c.at + 9) << c.name;
    }
}

TEST(FindEmbeddedPatch, FindsTheFirstMarkerAcrossReadBoundaries) {
    // Markers placed around multiples of the scan's read size, where a marker is split
    // between two reads, and decoys that are one byte short of a marker.
    std::mt19937 random(7);
    for (size_t boundary : {size_t{65536}, size_t{131072}, size_t{65536 * 3}}) {
        // At shift -9 the marker ends exactly at the boundary, from -8 to -1 it is split, and from
        // 0 on it lies behind. With boundary 65536 and shift -4, the zeros fill 65532 to 65535 and
        // PATCH begins the next read.
        for (int shift = -10; shift <= 2; ++shift) {
            Bytes data(boundary + 4096);
            for (auto& byte : data) byte = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
            size_t at = boundary + shift;
            // A decoy just before: four zeros and "PATC" only.
            size_t decoy = at - 200;
            std::memcpy(data.data() + decoy, kMarker.data(), 8);
            // The ninth byte is set explicitly, since the random fill could have put an H there
            // and made the decoy a real marker.
            data[decoy + 8] = 'X';
            std::memcpy(data.data() + at, kMarker.data(), kMarker.size());
            int64_t expected = NaiveFind(data);
            ASSERT_GE(expected, 0);
            EXPECT_EQ(FindInFile(data), expected + 9) << "boundary " << boundary << " shift " << shift;
        }
    }
}

TEST(FindEmbeddedPatch, AgreesWithThePerPositionSearchOnRandomImages) {
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        Bytes data(random() % 200000);
        // Mostly zeros and the markers' letters, so near-misses are common.
        const uint8_t alphabet[] = {0, 0, 0, 'P', 'A', 'T', 'C', 'H', 'I', 'S', '3', '2', 0x41, 0xFF};
        for (auto& byte : data) byte = alphabet[random() % sizeof(alphabet)];
        if (round % 3 == 0 && data.size() > 20) {
            size_t at = random() % (data.size() - 9);
            const Bytes& marker = round % 2 ? kMarker32 : kMarker;
            std::memcpy(data.data() + at, marker.data(), marker.size());
        }
        bool wide = false;
        int64_t expected = NaiveFind(data, &wide);
        PatchFormat format = PatchFormat::kIps;
        EXPECT_EQ(FindPatchMarker(data.data(), data.size(), &format), expected);
        if (expected >= 0) {
            EXPECT_EQ(format == PatchFormat::kIps32, wide) << "round " << round;
        }
        EXPECT_EQ(FindInFile(data), expected < 0 ? -1 : expected + 9) << "round " << round;
    }
}

TEST(FindEmbeddedPatch, ReadFailuresAreReported) {
    TempDir dir;
    std::string path = dir.Path("image.bin");
    // No byte here is a zero, so no marker can end the search early, before the injected failure.
    test::WriteFile(path, Bytes(100000, 1));
    FaultyFileServices files(SystemFileServices());
    FileHandle file = kNoFile;
    ASSERT_FALSE(files.Open(path.c_str(), &file));
    files.FailCall(FileOp::kReadSome, 23, 2);
    // Preset to true to prove that a failed search clears it.
    bool found = true;
    EXPECT_EQ(FindEmbeddedPatch(files, file, &found).code, 23u);
    EXPECT_FALSE(found);
    files.Close(file);
}

// Reads every record of `data` from memory and from a file brought into memory (mapped by
// the system's services, or read by the double that maps nothing), and checks both give the
// same.
struct Walk {
    std::vector<PatchRecord> records;
    // Runs parallel to records, with an empty entry for runs and the end marker. The bytes are
    // copied because WalkFile releases the file's memory before it returns; after that, use these
    // and not the data pointers in records.
    std::vector<Bytes> data;
    uint32_t error = 0;
};

Walk WalkRecords(RecordSource source) {
    Walk walk;
    for (;;) {
        PatchRecord record;
        FileError error = NextRecord(source, &record);
        if (error) {
            walk.error = error.code;
            return walk;
        }
        // Stored before the test for the end, so a complete walk counts the end marker as its last
        // record, while a failed one holds just the records read before the error.
        walk.records.push_back(record);
        walk.data.push_back(
            record.kind == PatchRecordKind::kData ? Bytes(record.data, record.data + record.size) : Bytes());
        if (record.kind == PatchRecordKind::kEnd) return walk;
    }
}

Walk WalkFile(const Bytes& records, bool mapped = false, PatchFormat format = PatchFormat::kIps) {
    TempDir dir;
    std::string path = dir.Path("records.bin");
    test::WriteFile(path, records);
    FaultyFileServices unmapped(SystemFileServices());
    FileServices& files = mapped ? SystemFileServices() : unmapped;
    FileHandle file = kNoFile;
    EXPECT_FALSE(files.Open(path.c_str(), &file));
    FileBytes bytes;
    EXPECT_FALSE(LoadFileBytes(files, file, 0, &bytes));
    Walk walk = WalkRecords(MemoryRecords(bytes.data, bytes.size, format));
    ReleaseFileBytes(files, &bytes);
    files.Close(file);
    return walk;
}

TEST(NextRecord, DataRunsAndTheEndMarker) {
    for (Ips::Wide wide : {Ips::kIps, Ips::kIps32}) {
        const PatchFormat format = wide ? PatchFormat::kIps32 : PatchFormat::kIps;
        Ips ips(wide);
        ips.Data(0x48E00, {1, 2, 3}).Run(0x10, 0x1234, 0xAB).Run(0x20, 0, 0x77).Data(0xFFFFFF, {9}).End();
        ips.Data(0x30, {5});  // after the end marker: never read
        Bytes records = ips.Records();
        for (bool mapped : {false, true}) {
            Walk walk = WalkFile(records, mapped, format);
            EXPECT_EQ(walk.error, 0u);
            ASSERT_EQ(walk.records.size(), 5u);
            EXPECT_EQ(walk.records[0].kind, PatchRecordKind::kData);
            EXPECT_EQ(walk.records[0].offset, 0x48E00u);
            EXPECT_EQ(walk.records[0].size, 3u);
            EXPECT_EQ(walk.data[0], (Bytes{1, 2, 3}));
            EXPECT_EQ(walk.records[1].kind, PatchRecordKind::kRun);
            EXPECT_EQ(walk.records[1].size, 0x1234u);
            EXPECT_EQ(walk.records[1].value, 0xAB);
            EXPECT_EQ(walk.records[2].kind, PatchRecordKind::kRun);
            EXPECT_EQ(walk.records[2].size, 0u);
            EXPECT_EQ(RecordLast(walk.records[2]), 0x1F);
            EXPECT_EQ(walk.records[3].offset, 0xFFFFFFu);
            EXPECT_EQ(walk.records[4].kind, PatchRecordKind::kEnd);
            EXPECT_EQ(walk.records[4].offset, wide ? 0x45454F46u : 0x454F46u);
        }
    }
}

// Offsets that only IPS32 holds, and the IPS end marker's offset, which is a record there.
TEST(NextRecord, Ips32OffsetsReachFourGigabytes) {
    Ips ips(Ips::kIps32);
    ips.Data(0xFFFFFFFF, {1, 2}).Run(0x454F46, 3, 7).Data(0x45454F45, {4}).Data(0x45454F47, {5}).End();
    Walk walk = WalkFile(ips.Records(), false, PatchFormat::kIps32);
    EXPECT_EQ(walk.error, 0u);
    ASSERT_EQ(walk.records.size(), 5u);
    EXPECT_EQ(walk.records[0].offset, 0xFFFFFFFFu);
    EXPECT_EQ(RecordLast(walk.records[0]), int64_t{0x100000000});
    EXPECT_EQ(walk.records[1].kind, PatchRecordKind::kRun);
    EXPECT_EQ(walk.records[1].offset, 0x454F46u);
    EXPECT_EQ(walk.records[2].offset, 0x45454F45u);
    EXPECT_EQ(walk.records[3].offset, 0x45454F47u);
    EXPECT_EQ(walk.records[4].kind, PatchRecordKind::kEnd);
    // The same bytes read as IPS are other records: the format is not guessed from them.
    Walk as_ips = WalkFile(ips.Records(), false, PatchFormat::kIps);
    EXPECT_NE(as_ips.records.size(), 5u);
}

TEST(NextRecord, EveryCutFailsWithEndOfFileAtTheSameRecord) {
    for (Ips::Wide wide : {Ips::kIps, Ips::kIps32}) {
        const PatchFormat format = wide ? PatchFormat::kIps32 : PatchFormat::kIps;
        Ips ips(wide);
        ips.Data(0x100, {1, 2, 3, 4}).Run(0x200, 3, 1).Data(0x300, {7}).End();
        Bytes records = ips.Records();
        Walk whole = WalkRecords(MemoryRecords(records.data(), records.size(), format));
        EXPECT_EQ(whole.error, 0u);
        EXPECT_EQ(whole.records.size(), 4u);
        for (size_t cut = 0; cut < records.size(); ++cut) {
            Bytes part(records.begin(), records.begin() + cut);
            Walk in_memory = WalkRecords(MemoryRecords(part.data(), part.size(), format));
            Walk in_file = WalkFile(part, false, format);
            EXPECT_EQ(in_memory.error, kFileErrorEndOfFile) << cut;
            EXPECT_EQ(in_file.error, kFileErrorEndOfFile) << cut;
            EXPECT_EQ(in_memory.records.size(), in_file.records.size()) << cut;
            EXPECT_LT(in_memory.records.size(), whole.records.size());
        }
    }
}

TEST(SelfCopy, IsTheProgramsFileUnderItsNamePlusBackup) {
    TempDir dir;
    FaultyFileServices files(SystemFileServices());
    std::filesystem::create_directory(dir.Path("dl"));
    std::filesystem::create_directory(dir.Path("start"));
    Bytes program = test::PatchProgram(Ips().End());
    test::WriteFile(dir.Path("dl/mypatch.exe"), program);
    files.SetModulePath(dir.Path("dl/mypatch.exe").c_str());
    // The program's folder and the current one differ, which shows that the copy is made in the
    // current folder and not beside the program.
    ASSERT_FALSE(files.SetCurrentDir(dir.Path("start").c_str()));

    char name[kSelfCopyNameCapacity];
    ASSERT_FALSE(SelfCopyName(files, name));
    EXPECT_STREQ(name, "mypatch.exe_backup");

    FileHandle file = kNoFile;
    EXPECT_EQ(OpenSelfCopy(files, &file).code, kFileErrorNotFound);
    // A stale file of other content and length under the copy's name: the copy must replace it
    // completely.
    test::WriteFile(dir.Path("start/mypatch.exe_backup"), Bytes(50, 9));
    // True means success here, unlike the calls that return a FileError, which tests as true on
    // failure.
    ASSERT_TRUE(MakeSelfCopy(files));
    EXPECT_EQ(test::ReadFile(dir.Path("start/mypatch.exe_backup")), program) << "replaced";
    ASSERT_FALSE(OpenSelfCopy(files, &file));
    bool found = false;
    ASSERT_FALSE(FindEmbeddedPatch(files, file, &found));
    EXPECT_TRUE(found);
    files.Close(file);

    // The copy has to report failure when the rename onto its final name is refused.
    files.FailPath(FileOp::kRename, "mypatch.exe_backup", 5);
    EXPECT_FALSE(MakeSelfCopy(files));
}

TEST(SelfCopy, NameIsThePartAfterTheLastSeparator) {
    FaultyFileServices files(SystemFileServices());
    // Slash, backslash and colon all count as separators, whatever the system, and the last of any
    // kind decides: in the mixed path that is the slash before e.exe. A path with none is used
    // whole.
    struct Case {
        const char* module;
        const char* name;
    } cases[] = {{"C:\\dl\\mypatch.exe", "mypatch.exe_backup"},
                 {"C:mypatch.exe", "mypatch.exe_backup"},
                 {"/a/b\\c:d/e.exe", "e.exe_backup"},
                 {"plain", "plain_backup"}};
    for (const Case& c : cases) {
        files.SetModulePath(c.module);
        char name[kSelfCopyNameCapacity];
        ASSERT_FALSE(SelfCopyName(files, name));
        EXPECT_STREQ(name, c.name);
    }
}

}  // namespace
}  // namespace quillet
