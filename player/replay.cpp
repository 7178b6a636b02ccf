/*
 * Puts a replay into its starting state over records the caller owns: they are cleared and filled
 * first, then the replay is pointed at them, so they must outlive it.
 */
#include "player/replay.h"

#include <cstring>

namespace quillet {

void start_replay(Replay& replay, const Module& module, ReplayRecords& records) {
    const uint32_t channels = module.channel_count;
    std::memset(static_cast<void*>(records.channels), 0, channels * sizeof(Channel));
    std::memset(static_cast<void*>(records.voices), 0, 2 * channels * sizeof(Voice));
    for (uint32_t i = 0; i < channels; ++i) {
        // Channel 3 has voices 6 and 7; only 6 gets a step here.
        records.voices[2 * i].step = kStepOne;
        records.channels[i].voice = &records.voices[2 * i];
    }
    records.finetunes[0] = empty_sample.finetune;
    // A stored count of 0x0102 walks 2 instruments.
    for (uint32_t i = 0; i < (module.instrument_count & 0xFFu); ++i) {
        for (const Sample* sample : module.instruments[i].samples) {
            if (sample) records.finetunes[sample->number] = sample->finetune;
        }
    }
    // This must precede the assignments below; it leaves tick_frames_left at 0, so mixing begins
    // with a new tick.
    replay = Replay{};
    replay.module = &module;
    replay.channels = records.channels;
    replay.voices = records.voices;
    replay.finetunes = records.finetunes;
    // The defaults are not range-checked.
    replay.tick_frames = tick_frames_for_bpm(module.default_bpm);
    replay.global_volume = kFullVolume;
    replay.speed = module.default_speed;
    // The first tick starts row 0 of order position 0.
    replay.next_order = 0;
    replay.next_row = 0;
}

}  // namespace quillet
