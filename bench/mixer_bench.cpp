// Mixer throughput in voice-frames per second (items per second): steady voices at the step of
// 8363 Hz, voices that ramp all the time, ping-pong loops, and faded voices.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "player/mixer.h"
#include "player/pitch.h"

namespace quillet {
namespace {

constexpr uint32_t kChannels = 32;
constexpr uint32_t kSampleFrames = 1 << 16;

struct FreeDeleter {
    void operator()(Sample* sample) const { std::free(sample); }
};

std::unique_ptr<Sample, FreeDeleter> noise_sample(uint8_t loop_kind, uint32_t loop_start,
                                                  uint32_t loop_length) {
    const size_t bytes = sizeof(Sample) + (kSampleFrames + kSampleRoomFrames) * sizeof(int16_t);
    std::unique_ptr<Sample, FreeDeleter> sample(static_cast<Sample*>(std::calloc(1, bytes)));
    sample->length = kSampleFrames;
    sample->loop_kind = loop_kind;
    sample->loop_start = loop_start;
    sample->loop_length = loop_length;
    uint32_t x = 12345;
    for (uint32_t i = 0; i < kSampleFrames; ++i) {
        x = x * 1664525u + 1013904223u;
        sample->data[i] = static_cast<int16_t>(x >> 16);
    }
    const uint32_t end = loop_start + loop_length;
    sample->data[end] = loop_kind == 2 ? sample->data[end - 1] : sample->data[loop_start];
    return sample;
}

struct Rig {
    Rig(uint8_t loop_kind, uint32_t loop_start, uint32_t loop_length, int32_t volume)
        : sample(noise_sample(loop_kind, loop_start, loop_length)),
          voices(2 * kChannels),
          channels(kChannels),
          mix(2 * kBlockFrames) {
        song.channel_count = kChannels;
        song.voices = voices.data();
        song.channels = channels.data();
        for (uint32_t c = 0; c < kChannels; ++c) {
            Voice& v = voices[2 * c];
            channels[c].voice = &v;
            v.sample = sample.get();
            v.step = step_for_frequency(8363 + c);  // about 0.17
            v.position = loop_start + c * 7;
            v.left_target = v.left_current = volume;
            v.right_target = v.right_current = volume / 2;
        }
    }
    std::unique_ptr<Sample, FreeDeleter> sample;
    std::vector<Voice> voices;
    std::vector<Channel> channels;
    std::vector<float> mix;
    Song song{};
};

void BM_MixSteady(benchmark::State& state) {
    Rig rig(1, 0, kSampleFrames, 100);
    for (auto _ : state) {
        mix_voices(rig.song, rig.mix.data(), 0, kBlockFrames);
        benchmark::DoNotOptimize(rig.mix.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlockFrames);
}
BENCHMARK(BM_MixSteady);

// Every frame inside a volume ramp: new targets before each 139-frame slice.
void BM_MixRamping(benchmark::State& state) {
    Rig rig(1, 0, kSampleFrames, 100);
    int32_t flip = 0;
    for (auto _ : state) {
        flip ^= 1;
        for (Voice& v : rig.voices) {
            v.left_target = flip ? 20 : 120;
            v.right_target = flip ? 110 : 30;
        }
        mix_voices(rig.song, rig.mix.data(), 0, kRampFrames);
        benchmark::DoNotOptimize(rig.mix.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kRampFrames);
}
BENCHMARK(BM_MixRamping);

// Ping-pong loops of the given length: the shorter, the more reflections per block.
void BM_MixPingPong(benchmark::State& state) {
    const uint32_t loop_length = static_cast<uint32_t>(state.range(0));
    Rig rig(2, 1000, loop_length, 100);
    for (auto _ : state) {
        mix_voices(rig.song, rig.mix.data(), 0, kBlockFrames);
        benchmark::DoNotOptimize(rig.mix.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlockFrames);
}
BENCHMARK(BM_MixPingPong)->Arg(16)->Arg(256)->Arg(16384);

// Faded voices at gain 0: advanced without reading their frames.
void BM_MixFaded(benchmark::State& state) {
    Rig rig(1, 0, kSampleFrames, 0);
    for (auto _ : state) {
        mix_voices(rig.song, rig.mix.data(), 0, kBlockFrames);
        benchmark::DoNotOptimize(rig.mix.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlockFrames);
}
BENCHMARK(BM_MixFaded);

}  // namespace
}  // namespace quillet
