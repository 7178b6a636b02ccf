#include "tests/patch/patch_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

namespace quillet::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> serial{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    previous_cwd_ = fs::current_path();
    // create_directory returns false for a folder that already exists, so the loop tries another
    // name instead of adopting it. Other failures throw.
    for (int attempt = 0;; ++attempt) {
        root_ = fs::temp_directory_path() / ("quillet-patch-" + std::to_string(stamp) + "-" +
                                             std::to_string(serial++) + "-" + std::to_string(attempt));
        if (fs::create_directory(root_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Step out of the folder first, since Windows refuses to delete a process's current directory.
    fs::current_path(previous_cwd_, ignored);
    // Read-only files made by a test must not keep the folder alive.
    for (auto& entry : fs::recursive_directory_iterator(root_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

std::string TempDir::Path(const std::string& name) const { return (root_ / name).generic_string(); }

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE returns from this function only; the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(out.good()) << path;
}

Bytes ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty, just like an empty one.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return fs::exists(path); }

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Ips::Ips(Wide wide) : wide_(wide), bytes_(Text(wide ? "IPS32" : "PATCH")) {}

void Ips::Offset(uint32_t offset) {
    if (wide_) bytes_.push_back(static_cast<uint8_t>(offset >> 24));
    bytes_.push_back(static_cast<uint8_t>(offset >> 16));
    bytes_.push_back(static_cast<uint8_t>(offset >> 8));
    bytes_.push_back(static_cast<uint8_t>(offset));
}

// Needs 1 to 65535 bytes of data: a size of 0 marks a run, and the field has only 16 bits.
Ips& Ips::Data(uint32_t offset, const Bytes& data) {
    Offset(offset);
    bytes_.push_back(static_cast<uint8_t>(data.size() >> 8));
    bytes_.push_back(static_cast<uint8_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

Ips& Ips::Run(uint32_t offset, uint32_t length, uint8_t value) {
    Offset(offset);
    bytes_.insert(bytes_.end(),
                  {0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), value});
    return *this;
}

Ips& Ips::End() { return Raw(Text(wide_ ? "EEOF" : "EOF")); }

Ips& Ips::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes PatchProgram(const Ips& ips, size_t image_size) {
    // The fill below stops four bytes early, so these zeros survive as the image's tail.
    Bytes program(image_size, 0);
    // Something that looks like an image: a header and varied bytes, but never the marker.
    for (size_t i = 0; i + 4 < image_size; ++i) program[i] = static_cast<uint8_t>(0x41 + (i * 7) % 23);
    program[0] = 'M';
    program[1] = 'Z';
    program.insert(program.end(), ips.bytes().begin(), ips.bytes().end());
    return program;
}

}  // namespace quillet::test
