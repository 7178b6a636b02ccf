// Numbers stored a byte at a time in a fixed order: IPS records and check blocks are
// big-endian, modules, WAV and PE headers little-endian. Byte by byte, so that a read needs
// no alignment and means the same on every host.
#pragma once

#include <cstdint>
#include <cstring>

namespace quillet {

constexpr uint16_t ReadLittle16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }

constexpr uint32_t ReadLittle32(const uint8_t* in) {
    return uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
}

// One load where the machine is little-endian: the journal's check reads every word this way.
inline uint64_t ReadLittle64(const uint8_t* in) {
    uint64_t value = 0;
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        std::memcpy(&value, in, sizeof value);
    } else {
        for (int i = 0; i < 8; ++i) value |= uint64_t{in[i]} << (8 * i);
    }
    return value;
}

constexpr uint32_t ReadBig16(const uint8_t* in) { return (uint32_t{in[0]} << 8) | in[1]; }

constexpr uint32_t ReadBig24(const uint8_t* in) {
    return (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
}

constexpr uint32_t ReadBig32(const uint8_t* in) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

constexpr uint64_t ReadBig64(const uint8_t* in) {
    return (uint64_t{ReadBig32(in)} << 32) | ReadBig32(in + 4);
}

// Writes the low `bytes` bytes of `value`, most significant first; returns the end.
constexpr uint8_t* WriteBig(uint8_t* out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) *out++ = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

// Writes the low `bytes` bytes of `value`, least significant first; returns the end.
constexpr uint8_t* WriteLittle(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

inline void WriteLittle64(uint8_t* out, uint64_t value) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        std::memcpy(out, &value, sizeof value);
    } else {
        WriteLittle(out, value, 8);
    }
}

}  // namespace quillet
