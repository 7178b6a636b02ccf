// Shared helpers of the patch engine tests: temporary folders, whole-file reads and writes,
// an IPS builder and a byte-by-byte reference of the write rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ips_reference.h"

namespace quillet::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it at the end;
// the current directory is put back too.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The full path of `name` inside the folder (a generic string usable by the file services).
    std::string Path(const std::string& name) const;
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::filesystem::path previous_cwd_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
bool Exists(const std::string& path);
Bytes Text(const std::string& text);

// Builds IPS data (or IPS32 data: "IPS32", 4-byte offsets, "EEOF"): the header, records,
// the end marker.
class Ips {
public:
    enum Wide : bool { kIps = false, kIps32 = true };
    explicit Ips(Wide wide = kIps);
    Ips& Data(uint32_t offset, const Bytes& data);
    Ips& Run(uint32_t offset, uint32_t length, uint8_t value);
    Ips& End();
    Ips& Raw(const Bytes& bytes);
    // The IPS bytes (header included).
    const Bytes& bytes() const { return bytes_; }
    // The IPS bytes without the five header bytes.
    Bytes Records() const { return Bytes(bytes_.begin() + 5, bytes_.end()); }

private:
    void Offset(uint32_t offset);
    Wide wide_;
    Bytes bytes_;
};

// A finished patch program: an image that ends with four zero bytes, then the IPS data.
Bytes PatchProgram(const Ips& ips, size_t image_size = 4096);

}  // namespace quillet::test
