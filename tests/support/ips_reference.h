// A byte-at-a-time reference of the write rules of IPS and IPS32, written apart from the
// engine: the yardstick the tests and the fuzz targets hold the writer and the reader to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillet::test {

// What a file holding `original` holds after the records of `ips` (header included, "PATCH"
// or "IPS32"), applied one byte at a time by the write rules. Throws std::out_of_range for
// records cut short.
inline std::vector<uint8_t> ReferenceApply(const std::vector<uint8_t>& original,
                                           const std::vector<uint8_t>& ips) {
    using Bytes = std::vector<uint8_t>;
    Bytes file = original;
    const bool wide =
        ips.size() >= 5 && ips[0] == 'I' && ips[1] == 'P' && ips[2] == 'S' && ips[3] == '3' && ips[4] == '2';
    const size_t width = wide ? 4 : 3;
    const uint32_t end = wide ? 0x45454F46 : 0x454F46;
    size_t at = 5;
    auto put = [&](size_t position, uint8_t value) {
        if (position >= file.size()) file.resize(position + 1, 0);
        file[position] = value;
    };
    for (;;) {
        uint32_t offset = 0;
        for (size_t i = 0; i < width; ++i) offset = (offset << 8) | ips.at(at + i);
        at += width;
        if (offset == end) return file;
        uint32_t size = (ips.at(at) << 8) | ips.at(at + 1);
        at += 2;
        if (size > 0) {
            for (uint32_t i = 0; i < size; ++i) put(size_t{offset} + i, ips.at(at + i));
            at += size;
        } else {
            uint32_t length = (ips.at(at) << 8) | ips.at(at + 1);
            for (uint32_t i = 0; i < length; ++i) put(size_t{offset} + i, ips.at(at + 2));
            at += 3;
        }
    }
}

}  // namespace quillet::test
