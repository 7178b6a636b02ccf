// The ramp gain tables are the serial float sums g[k + 1] = g[k] + delta, bit for bit: for
// every ramp the mixer can start or continue (a gain v / 255 for every volume v and every
// delta a volume change gives, which also covers ramps split over passes: they go on from a
// rounded volume with the same delta), and for random floats, zeros, ties and signs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstring>
#include <random>
#include <vector>

#include "player/ramp_gains.h"

namespace quillet {
namespace {

constexpr int32_t kMaxVolume = 255;
constexpr float kGain = 255.0f;
constexpr float kRamp = static_cast<float>(kRampFrames) * kGain;

struct Side {
    float gain;
    float delta;
};

using Fill = void (*)(float, float, float, float, uint32_t, float*);

struct Variant {
    const char* name;
    Fill fill;
};

// The fills this processor can run.
const std::vector<Variant>& variants() {
    static const std::vector<Variant> all = [] {
        std::vector<Variant> v{{"guessed", fill_ramp_gains}};
#if QUILLET_RAMP_OCTETS
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            v.push_back({"octets", fill_ramp_gains_octets});
        }
#endif
        return v;
    }();
    return all;
}

// Compares each fill's table for n frames against the additions one after another; on a
// difference returns a description of the first.
std::string first_difference(Side left, Side right, uint32_t n) {
    std::vector<float> want(2 * (n + 1));
    float l = left.gain;
    float r = right.gain;
    for (uint32_t k = 0; k <= n; ++k) {
        want[2 * k] = l;
        want[2 * k + 1] = r;
        l += left.delta;
        r += right.delta;
    }
    for (const Variant& v : variants()) {
        float got[kRampGainFloats];
        v.fill(left.gain, right.gain, left.delta, right.delta, n, got);
        for (uint32_t i = 0; i < 2 * (n + 1); ++i) {
            if (std::bit_cast<uint32_t>(got[i]) != std::bit_cast<uint32_t>(want[i])) {
                const Side& s = i % 2 == 0 ? left : right;
                char text[200];
                std::snprintf(text,
                              sizeof text,
                              "%s: frame %u %s: %a, serial %a (from %a by %a, %u frames)",
                              v.name,
                              i / 2,
                              i % 2 == 0 ? "left" : "right",
                              got[i],
                              want[i],
                              s.gain,
                              s.delta,
                              n);
                return text;
            }
        }
    }
    return "";
}

TEST(RampGains, EveryRampOfIntegerVolumesIsTheSerialSum) {
    // Every side state the mixer can see: a volume v and a delta from a volume difference.
    std::vector<Side> sides;
    for (int32_t v = 0; v <= kMaxVolume; ++v) {
        for (int32_t change = -kMaxVolume; change <= kMaxVolume; ++change) {
            const float delta = change == 0 ? 0.0f : static_cast<float>(change) / kRamp;
            sides.push_back({static_cast<float>(v) / kGain, delta});
        }
    }
    // Each state on each side, beside another state; whole ramps and shorter passes.
    std::mt19937 rng(139);
    const size_t count = sides.size();
    for (size_t i = 0; i < count; ++i) {
        const Side& other = sides[(i * 7919 + 12345) % count];
        const uint32_t n = i % 4 == 0 ? 1 + rng() % kRampFrames : kRampFrames;
        std::string diff = first_difference(sides[i], other, n);
        if (diff.empty()) {
            diff = first_difference(other, sides[i], kRampFrames);
        }
        ASSERT_EQ(diff, "") << "state " << i;
    }
}

float random_float(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0: return 0.0f;
        case 1:
            return rng() % 2 == 0
                       ? -0.0f
                       : std::bit_cast<float>(static_cast<uint32_t>(rng() % 0x800000));  // subnormal
        case 2: return static_cast<float>(rng() % 256) / kGain;
        default: {
            // Any sign, magnitudes from 2^-40 to 2^8.
            const uint32_t exponent = 87 + rng() % 48;
            return std::bit_cast<float>(static_cast<uint32_t>((rng() & 0x807FFFFFu) | exponent << 23));
        }
    }
}

TEST(RampGains, RandomGainsDeltasAndTiesAreTheSerialSum) {
    std::mt19937 rng(2718);
    for (int round = 0; round < 200000; ++round) {
        Side s[2];
        for (Side& side : s) {
            side.gain = random_float(rng);
            side.delta = random_float(rng);
            if (rng() % 4 == 0 && side.gain != 0.0f) {
                // Exactly halfway between two multiples of the ulp of a binade the ramp
                // reaches: (k + 1/2) * 2^-j of the gain's own ulp.
                const uint32_t g = std::bit_cast<uint32_t>(side.gain);
                const int exponent = static_cast<int>((g >> 23) & 0xFF) - 150 + static_cast<int>(rng() % 4);
                const float half_ulp = std::ldexp(1.0f, exponent - 1);
                const float k = static_cast<float>(rng() % 64);
                side.delta = (2 * k + 1) * half_ulp * (rng() % 2 == 0 ? 1.0f : -1.0f);
            }
        }
        const uint32_t n = rng() % 2 == 0 ? kRampFrames : rng() % (kRampFrames + 1);
        ASSERT_EQ(first_difference(s[0], s[1], n), "") << "round " << round;
    }
}

// Every float of the volumes a ramp can reach (and a margin on both sides) rounds as lround
// rounds it: all of them near each half and each whole number, a sparse walk over the rest.
TEST(RampGains, NearestVolumeIsLround) {
    constexpr int32_t kMargin = 300;
    constexpr int32_t kNeighbours = 64;  // floats on each side of each half and whole number
    auto check = [](float v) {
        ASSERT_EQ(nearest_volume(v), static_cast<int32_t>(std::lround(v))) << std::hexfloat << v;
    };
    for (int32_t twice = -2 * kMargin; twice <= 2 * kMargin; ++twice) {
        const float centre = static_cast<float>(twice) / 2.0f;
        float up = centre;
        float down = centre;
        for (int32_t i = 0; i <= kNeighbours; ++i) {
            check(up);
            check(down);
            up = std::nextafter(up, INFINITY);
            down = std::nextafter(down, -INFINITY);
        }
    }
    const uint32_t top = std::bit_cast<uint32_t>(static_cast<float>(kMargin));
    for (uint32_t bits = 0; bits <= top; bits += 97) {
        check(std::bit_cast<float>(bits));
        check(-std::bit_cast<float>(bits));
    }
}

}  // namespace
}  // namespace quillet
