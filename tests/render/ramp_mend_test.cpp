// A voice reused for a hard-panned note after its sample ended inside a volume ramp: the side
// that must stay silent does, through the whole new ramp and across a block boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/heap.h"
#include "player/loader.h"
#include "player/render.h"
#include "player/source.h"
#include "tests/support/xm_writer.h"

namespace quillet::test {
namespace {

constexpr uint8_t kNoteC6 = 73;
constexpr uint8_t kHardLeft = 0;
constexpr uint8_t kLoopForward = 1;
constexpr uint32_t kTickFramesAt125Bpm = 960;

// Eight-bit sample bytes (stored as deltas) of `frames` frames at a constant value.
std::vector<uint8_t> constant_frames(uint32_t frames, uint8_t value) {
    std::vector<uint8_t> bytes(frames, 0);
    bytes[0] = value;
    return bytes;
}

InstrumentFields one_sample_instrument(const SampleFields& sample) {
    InstrumentFields instrument;
    instrument.sample_map.assign(96, 0);
    instrument.samples = {sample};
    return instrument;
}

// One channel at speed 1: row 0 starts an unlooped 32-frame sample at C-6, which ends some 46
// frames into its 139-frame ramp and leaves the voice idle with that ramp's deltas; row 1 starts
// a looped hard-left sample on the same voice, 64 frames before the first block ends.
std::vector<uint8_t> reused_voice_module() {
    HeaderFields header;
    header.channels = 1;
    header.instruments = 2;
    header.speed = 1;
    SampleFields short_sample;
    short_sample.length = 32;
    short_sample.data = constant_frames(32, 100);
    SampleFields left_sample;
    left_sample.length = 256;
    left_sample.loop_length = 256;
    left_sample.type = kLoopForward;
    left_sample.panning = kHardLeft;
    left_sample.data = constant_frames(256, 100);
    const std::vector<uint8_t> rows = full_cell(kNoteC6, 1, 0, 0, 0) + full_cell(kNoteC6, 2, 0, 0, 0);
    return XmWriter()
        .header(header)
        .pattern(2, rows)
        .instrument(one_sample_instrument(short_sample))
        .instrument(one_sample_instrument(left_sample))
        .bytes();
}

TEST(RampMend, AHardPannedNoteOnAVoiceWhoseSampleEndedMidRampKeepsItsSilentSideAtZero) {
    const std::vector<uint8_t> bytes = reused_voice_module();
    auto player = std::make_unique<Player>();
    player->volume_divisor = kFullVolumeDivisor;
    player->heap = heap_create();
    open_source(*player, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(load_module(*player));

    std::vector<int16_t> frames;
    for (int block = 0; block < 2; ++block) {
        const int16_t* out = player->wave_buffer + player->write_block * kBlockFrames * 2;
        render_block(*player);
        frames.insert(frames.end(), out, out + kBlockFrames * 2);
    }
    heap_destroy(player->heap);

    EXPECT_NE(frames[2 * 10 + 1], 0) << "the first note sounds on the right";
    uint32_t loud_left = 0;
    // Row 1 lasts one tick; then the song starts over with row 0.
    for (uint32_t k = kTickFramesAt125Bpm; k < 2 * kTickFramesAt125Bpm; ++k) {
        ASSERT_EQ(frames[2 * k + 1], 0) << "right side of frame " << k;
        loud_left += frames[2 * k] != 0;
    }
    EXPECT_GT(loud_left, 900u) << "the hard-left note sounds on the left";
}

}  // namespace
}  // namespace quillet::test
