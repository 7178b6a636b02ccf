#include "tools/authoring.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "patch/crc32.h"
#include "patch/ips_diff.h"
#include "tools/cli_report.h"
#include "tools/input_file.h"
#include "tools/output_file.h"

namespace quillet::tool {

namespace {

constexpr uint32_t kLastReachable = 0xFFFFFF + 0xFFFF - 1;

// The first position where the two differ (or the modified file's last byte): where an
// unreachable change lies.
uint64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint64_t from) {
    for (uint64_t i = from; i < b.size(); ++i) {
        if ((i < a.size() ? a[i] : 0) != b[i]) return i;
    }
    return b.size() - 1;
}

}  // namespace

bool DiffInputs(const char* original, const char* modified, std::vector<uint8_t>* ips, CheckBlock* block) {
    std::vector<uint8_t> a, b;
    if (!ReadInputFile(original, &a) || !ReadInputFile(modified, &b)) return false;
    uint8_t* patch = nullptr;
    uint64_t size = 0;
    switch (MakeIpsDiff(a.data(), a.size(), b.data(), b.size(), &patch, &size)) {
        case IpsDiffStatus::kOk:
            break;
        case IpsDiffStatus::kShorter:
            ReportFile(modified, "is shorter than the original; a patch never shortens a file");
            return false;
        case IpsDiffStatus::kUnreachable: {
            char text[160];
            std::snprintf(text, sizeof text, "changes at 0x%llX, beyond 0x%X, the last position an IPS record reaches",
                          static_cast<unsigned long long>(FirstDifference(a, b, kLastReachable + 1)), kLastReachable);
            ReportFile(modified, text);
            return false;
        }
        case IpsDiffStatus::kNoMemory:
            ReportFile(modified, "out of memory");
            return false;
    }
    ips->assign(patch, patch + size);
    std::free(patch);
    if (block) {
        *block = CheckBlock{a.size(), Crc32(kCrc32Start, a.data(), a.size()), b.size(),
                            Crc32(kCrc32Start, b.data(), b.size())};
    }
    return true;
}

bool WriteOutputFile(const char* path, std::initializer_list<ByteSpan> parts) {
    OutputFile output = OpenOutput(path);
    if (!output.file) return false;
    bool written = true;
    for (const ByteSpan& part : parts) written = written && std::fwrite(part.data, 1, part.size, output.file) == part.size;
    return CloseOutput(output, written);
}

}  // namespace quillet::tool
