#include "tools/authoring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "patch/crc32.h"
#include "platform/file_services.h"
#include "tools/cli_report.h"
#include "tools/input_file.h"
#include "tools/output_file.h"

namespace quillet::tool {

namespace {

// An input file's bytes: a view of the file where the system maps files (no copy, no fresh
// memory to fill), else read whole.
class InputBytes {
public:
    InputBytes() : files_(SystemFileServices()) {}
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes() {
        // The view goes before the file it was made from; a file that opened but could not be
        // mapped is still closed here.
        files_.UnmapView(view_);
        if (file_ != kNoFile) files_.Close(file_);
    }

    // On failure prints the line and returns false.
    bool Read(const char* path) {
        if (RefuseIrregularInput(path)) return false;
        uint64_t size = 0;
        if (!files_.OpenRead(path, &file_) && !files_.Size(file_, &size) && size > 0 &&
            !files_.MapView(file_, 0, size, &view_) && view_.data) {
            data_ = view_.data;
            size_ = view_.size;
            return true;
        }
        if (!ReadInputFile(path, &copy_)) return false;
        data_ = copy_.data();
        size_ = copy_.size();
        return true;
    }
    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }

private:
    FileServices& files_;
    FileHandle file_ = kNoFile;
    FileView view_ = kNoView;
    std::vector<uint8_t> copy_;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

// The first position from `from` on where the two differ (or the modified file's last
// byte): where an unreachable change lies.
uint64_t FirstDifference(const InputBytes& a, const InputBytes& b, uint64_t from) {
    for (uint64_t i = from; i < b.size(); ++i) {
        // Bytes past the original's end count as zero: if the modified file adds 00 07, the 07 is
        // reported.
        if ((i < a.size() ? a.data()[i] : 0) != b.data()[i]) return i;
    }
    // Reached when the added tail is all zeros; `b` must not be empty, or the subtraction wraps.
    return b.size() - 1;
}

}  // namespace

PatchBytes::~PatchBytes() { std::free(data); }

bool DiffInputs(const char* original, const char* modified, FormatChoice choice, PatchBytes* ips,
                CheckBlock* block) {
    InputBytes a, b;
    if (!a.Read(original) || !b.Read(modified)) return false;
    PatchFormat format = PatchFormat::kIps;
    switch (MakeIpsDiff(a.data(), a.size(), b.data(), b.size(), &ips->data, &ips->size, choice, &format)) {
        case IpsDiffStatus::kOk: break;
        case IpsDiffStatus::kShorter:
            ReportFile(modified, "is shorter than the original; a patch never shortens a file");
            return false;
        case IpsDiffStatus::kUnreachable: {
            char text[160];
            const uint64_t reach = LastReachable(format);
            std::snprintf(text,
                          sizeof text,
                          "changes at 0x%llX, beyond 0x%llX, the last position an IPS%s record reaches",
                          static_cast<unsigned long long>(FirstDifference(a, b, reach + 1)),
                          static_cast<unsigned long long>(reach),
                          // Never the whole header as a literal: the tool's file holds no
                          // patch marker (four zero bytes and a header) for `list` to find.
                          format == PatchFormat::kIps ? "" : "32");
            ReportFile(modified, text);
            return false;
        }
        case IpsDiffStatus::kNoMemory: ReportFile(modified, "out of memory"); return false;
    }
    if (a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0)) {
        // Such a patch does nothing, and a program made of it takes its own original for
        // patched already: most likely the wrong pair of files was given.
        const std::string text = std::string("is identical to ") + original + "; the patch changes nothing";
        Warn(modified, text.c_str());
    }
    if (block) {
        *block = CheckBlock{a.size(),
                            Crc32(kCrc32Start, a.data(), a.size()),
                            b.size(),
                            Crc32(kCrc32Start, b.data(), b.size()),
                            0};
    }
    return true;
}

bool WriteOutputFile(const char* path, std::initializer_list<ByteSpan> parts) {
    OutputFile output = OpenOutput(path);
    if (!output.file) return false;
    bool written = true;
    for (const ByteSpan& part : parts) written = written && WriteAll(output.file, part.data, part.size);
    return CloseOutput(output, written);
}

}  // namespace quillet::tool
