// Builds song records in memory, without a file, for sequencer and renderer tests: a few
// channels, instruments whose samples hold a steady level, patterns of cells and an order
// list, in the state the loader leaves a song in, so that a test can reach into any record.
// Tests that need a module file use XmWriter instead. The builder owns the storage; keep it
// alive while the song plays.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "player/player.h"
#include "player/render.h"
#include "player/replay.h"
#include "player/sequencer.h"

namespace quillet::test {

struct CellAt {
    uint32_t row;
    uint32_t channel;
    Cell cell;
};

class SongBuilder {
public:
    explicit SongBuilder(uint32_t channels = 2) : channel_count_(channels) {}
    ~SongBuilder() {
        for (Sample* sample : samples_) std::free(sample);
    }
    SongBuilder(const SongBuilder&) = delete;
    SongBuilder& operator=(const SongBuilder&) = delete;

    // A looping sample of `length` frames at a steady `level`; returns its index.
    size_t add_sample(uint8_t volume = 64, uint8_t panning = 128, int8_t relative_note = 0,
                      uint32_t length = 1000, int16_t level = 8000) {
        auto* sample =
            static_cast<Sample*>(std::calloc(1, sizeof(Sample) + (length + kSampleRoomFrames) * 2));
        sample->length = length;
        sample->loop_start = 0;
        sample->loop_length = length;
        sample->loop_kind = 1;
        sample->volume = volume;
        sample->panning = panning;
        sample->relative_note = relative_note;
        sample->number = static_cast<uint16_t>(samples_.size() + 1);
        for (uint32_t i = 0; i <= length; ++i) sample->data[i] = level;
        samples_.push_back(sample);
        return samples_.size() - 1;
    }
    Sample& sample(size_t index) { return *samples_[index]; }

    // An instrument playing sample `sample_index` for every note; returns its cell number (1..).
    uint8_t add_instrument(size_t sample_index) {
        Instrument instrument{};
        instrument.samples[0] = samples_[sample_index];
        instruments_.push_back(instrument);
        return static_cast<uint8_t>(instruments_.size());
    }
    Instrument& instrument(uint8_t number) { return instruments_[number - 1]; }

    // A pattern of `rows` rows with the given cells; returns its number.
    uint8_t add_pattern(uint32_t rows, const std::vector<CellAt>& cells) {
        auto storage = std::make_unique<std::vector<Cell>>(rows * channel_count_, Cell{});
        for (const CellAt& at : cells) (*storage)[at.row * channel_count_ + at.channel] = at.cell;
        cells_.push_back(std::move(storage));
        patterns_.push_back(Pattern{
            static_cast<uint16_t>(rows), 1, cells_.back()->empty() ? nullptr : cells_.back()->data()});
        return static_cast<uint8_t>(patterns_.size() - 1);
    }

    SongBuilder& orders(std::vector<uint8_t> orders) {
        orders_ = std::move(orders);
        return *this;
    }
    SongBuilder& speed(uint16_t speed) {
        speed_ = speed;
        return *this;
    }
    SongBuilder& bpm(uint16_t bpm) {
        bpm_ = bpm;
        return *this;
    }
    SongBuilder& linear(bool linear) {
        linear_ = linear;
        return *this;
    }
    SongBuilder& restart(uint16_t position) {
        restart_ = position;
        return *this;
    }

    // Fills `player.module` as a fresh load would and starts `player.replay` of it.
    void build(Player& player) {
        if (orders_.empty()) orders_.push_back(0);
        Module& module = player.module;
        module = Module{};
        module.patterns = patterns_.data();
        module.instruments = instruments_.empty() ? nullptr : instruments_.data();
        module.channel_count = channel_count_;
        module.sample_count = static_cast<uint32_t>(samples_.size());
        module.song_length = static_cast<uint16_t>(orders_.size());
        module.restart_position = restart_;
        module.pattern_count = static_cast<uint16_t>(patterns_.size());
        module.instrument_count = static_cast<uint16_t>(instruments_.size());
        module.flags = linear_ ? SONG_LINEAR_FREQUENCIES : 0;
        module.default_speed = speed_;
        module.default_bpm = bpm_;
        std::memcpy(module.orders, orders_.data(), orders_.size());
        start_replay(player.replay, module, player.records);
    }

private:
    uint32_t channel_count_;
    uint16_t speed_ = 6, bpm_ = 125, restart_ = 0;
    bool linear_ = true;
    std::vector<Sample*> samples_;
    std::vector<Instrument> instruments_;
    std::vector<std::unique_ptr<std::vector<Cell>>> cells_;
    std::vector<Pattern> patterns_;
    std::vector<uint8_t> orders_;
};

// A Player holding a built song, rendered one tick per block: tick_frames is set to the block
// size so that each render_block runs exactly one row or tick.
struct TickPlayer {
    std::unique_ptr<Player> player = std::make_unique<Player>();
    Replay& replay() { return player->replay; }
    const Module& module() { return player->module; }
    Channel& channel(uint32_t c) { return player->replay.channels[c]; }

    void start(SongBuilder& module) {
        module.build(*player);
        player->volume_divisor = kFullVolumeDivisor;
        player->replay.tick_frames = kBlockFrames;
    }
    // Runs one row or tick (and mixes its frames).
    void tick() { render_block(*player); }
    // Runs `count` ticks.
    void ticks(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) tick();
    }
};

}  // namespace quillet::test
