// Volume and panning envelopes tick by tick: interpolation, sustain, loops, the end, Lxx, and
// envelopes whose counts or indices point beyond the twelve points.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "player/pitch.h"

namespace quillet {
namespace {

struct Point {
    uint16_t tick;
    uint16_t value;
};

Instrument volume_envelope(std::initializer_list<Point> points, uint8_t flags, uint8_t sustain = 0,
                           uint8_t loop_start = 0, uint8_t loop_end = 0) {
    Instrument instrument{};
    uint8_t i = 0;
    for (const Point& p : points) {
        instrument.volume_points[i].at_tick = p.tick;
        instrument.volume_points[i].value = p.value;
        ++i;
    }
    instrument.volume_point_count = i;
    instrument.volume_envelope_flags = flags;
    instrument.volume_sustain = sustain;
    instrument.volume_loop_start = loop_start;
    instrument.volume_loop_end = loop_end;
    return instrument;
}

// The channel as the instrument reset leaves it.
Channel reset_channel() {
    Channel channel{};
    channel.volume_env.value = 64;
    channel.panning_env.value = 32;
    channel.fade_volume = 65536;
    return channel;
}

std::vector<int32_t> run(Channel& channel, const Instrument& instrument, int ticks) {
    std::vector<int32_t> values;
    for (int i = 0; i < ticks; ++i) {
        channel.update_flags = 0;
        envelope_step(channel, instrument, Envelope::volume);
        EXPECT_EQ(channel.update_flags, UPDATE_VOLUME);
        values.push_back(channel.volume_env.value);
    }
    return values;
}

TEST(EnvelopeStep, LinearSegmentThenDone) {
    const Instrument instrument = volume_envelope({{0, 64}, {10, 0}}, ENVELOPE_ON);
    Channel channel = reset_channel();
    EXPECT_EQ(run(channel, instrument, 14),
              (std::vector<int32_t>{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0, 0}));
    EXPECT_EQ(channel.volume_env.done, 1);
    EXPECT_EQ(channel.volume_env.point, 1u);
    EXPECT_EQ(channel.volume_env.tick, 10) << "the tick stops at the last point";
    EXPECT_EQ(channel.volume_env.slope, -419430) << "-64 * 65536 / 10 toward zero";
}

TEST(EnvelopeStep, SustainHoldsUntilKeyOffThenContinues) {
    const Instrument instrument =
        volume_envelope({{0, 64}, {4, 32}, {8, 0}}, ENVELOPE_ON | ENVELOPE_SUSTAIN, 1);
    Channel channel = reset_channel();
    EXPECT_EQ(run(channel, instrument, 9), (std::vector<int32_t>{64, 56, 48, 40, 32, 32, 32, 32, 32}));
    EXPECT_EQ(channel.volume_env.tick, 4) << "held: the tick does not advance";
    channel.key_off = 1;
    EXPECT_EQ(run(channel, instrument, 7), (std::vector<int32_t>{32, 24, 16, 8, 0, 0, 0}));
    EXPECT_EQ(channel.volume_env.done, 1);
}

TEST(EnvelopeStep, LoopJumpsToTheLoopStartInTheSameTick) {
    // Loop from point 1 to the last point 3: a loop end at the last point loops.
    const Instrument instrument =
        volume_envelope({{0, 0}, {2, 20}, {4, 40}, {6, 60}}, ENVELOPE_ON | ENVELOPE_LOOP, 0, 1, 3);
    Channel channel = reset_channel();
    EXPECT_EQ(run(channel, instrument, 15),
              (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 20, 30, 40, 50, 20, 30, 40, 50, 20}));
    EXPECT_EQ(channel.volume_env.done, 0);
}

TEST(EnvelopeStep, LoopAndSustainTogether) {
    // The loop test comes before the sustain test: at the loop end the envelope jumps to the
    // loop start, and holds there when that is the sustain point.
    const Instrument instrument = volume_envelope(
        {{0, 64}, {2, 32}, {4, 16}, {6, 0}}, ENVELOPE_ON | ENVELOPE_LOOP | ENVELOPE_SUSTAIN, 1, 1, 2);
    Channel channel = reset_channel();
    channel.key_off = 1;
    EXPECT_EQ(run(channel, instrument, 8), (std::vector<int32_t>{64, 48, 32, 24, 32, 24, 32, 24}));
    channel = reset_channel();
    EXPECT_EQ(run(channel, instrument, 5), (std::vector<int32_t>{64, 48, 32, 32, 32}));
}

TEST(EnvelopeStep, FirstPointAfterTickZeroKeepsThePreviousFixedValue) {
    const Instrument instrument = volume_envelope({{3, 10}, {5, 30}}, ENVELOPE_ON);
    Channel channel = reset_channel();
    channel.volume_env.fixed = 40 << 16;  // left from the previous note
    EXPECT_EQ(run(channel, instrument, 7), (std::vector<int32_t>{40, 40, 40, 10, 20, 30, 30}));
}

TEST(EnvelopeStep, EqualTicksGiveAFlatSegment) {
    // The segment from (0, 64) to (0, 10) has slope 0. Its end point lies at a tick already
    // passed, so the envelope stays flat from then on and never reaches its later points.
    const Instrument instrument = volume_envelope({{0, 64}, {0, 10}, {3, 40}}, ENVELOPE_ON);
    Channel channel = reset_channel();
    EXPECT_EQ(run(channel, instrument, 6), (std::vector<int32_t>{64, 64, 64, 64, 64, 64}));
    EXPECT_EQ(channel.volume_env.slope, 0);
    EXPECT_EQ(channel.volume_env.point, 1u);
    EXPECT_EQ(channel.volume_env.done, 0);
}

TEST(EnvelopeStep, PanningEnvelopeUsesItsOwnPointsAndFields) {
    Instrument instrument{};
    instrument.panning_points[0] = {0, 0};
    instrument.panning_points[1] = {4, 64};
    instrument.panning_point_count = 2;
    instrument.panning_envelope_flags = ENVELOPE_ON;
    instrument.volume_point_count = 2;  // must not be consulted
    Channel channel = reset_channel();
    std::vector<int32_t> values;
    for (int i = 0; i < 6; ++i) {
        channel.update_flags = 0;
        envelope_step(channel, instrument, Envelope::panning);
        EXPECT_EQ(channel.update_flags, UPDATE_PANNING);
        values.push_back(channel.panning_env.value);
    }
    EXPECT_EQ(values, (std::vector<int32_t>{0, 16, 32, 48, 64, 64}));
    EXPECT_EQ(channel.panning_env.done, 1);
    EXPECT_EQ(channel.volume_env.value, 64);
    EXPECT_EQ(channel.volume_env.tick, 0);
}

TEST(EnvelopeStep, NoPointsOnlyCountsTicks) {
    const Instrument instrument = volume_envelope({}, ENVELOPE_ON);
    Channel channel = reset_channel();
    channel.volume_env.fixed = 7 << 16;
    EXPECT_EQ(run(channel, instrument, 3), (std::vector<int32_t>{7, 7, 7}));
    EXPECT_EQ(channel.volume_env.tick, 3);
}

// Counts above 12 and indices at or beyond the count: the envelope ends at its last valid
// point and never reads beyond the twelve.
TEST(EnvelopeStep, OutOfRangeCountsAndIndicesEndAtTheLastValidPoint) {
    Instrument twelve{};
    for (uint16_t i = 0; i < 12; ++i) {
        twelve.volume_points[i] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i * 5)};
    }
    twelve.panning_points[0] = {12, 0};  // what a read of a 13th point would find
    twelve.volume_point_count = 200;
    twelve.volume_envelope_flags = ENVELOPE_ON | ENVELOPE_LOOP;
    twelve.volume_loop_start = 2;
    twelve.volume_loop_end = 14;  // beyond the count: no loop
    Channel channel = reset_channel();
    std::vector<int32_t> values = run(channel, twelve, 14);
    EXPECT_EQ(values, (std::vector<int32_t>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 55, 55}));
    EXPECT_EQ(channel.volume_env.done, 1);
    EXPECT_EQ(channel.volume_env.point, 11u);

    // A loop start beyond the count disables the loop as well.
    Instrument bad_start = volume_envelope({{0, 0}, {2, 20}, {4, 40}}, ENVELOPE_ON | ENVELOPE_LOOP, 0, 9, 2);
    channel = reset_channel();
    EXPECT_EQ(run(channel, bad_start, 7), (std::vector<int32_t>{0, 10, 20, 30, 40, 40, 40}));

    // A sustain index beyond the count never holds.
    Instrument bad_sustain = volume_envelope({{0, 0}, {2, 20}}, ENVELOPE_ON | ENVELOPE_SUSTAIN, 5);
    channel = reset_channel();
    EXPECT_EQ(run(channel, bad_sustain, 4), (std::vector<int32_t>{0, 10, 20, 20}));
}

TEST(EnvelopeStep, ValuesAboveSixtyFourAreTakenAsSixtyFour) {
    const Instrument instrument = volume_envelope({{0, 64}, {2, 65535}}, ENVELOPE_ON);
    Channel channel = reset_channel();
    EXPECT_EQ(run(channel, instrument, 4), (std::vector<int32_t>{64, 64, 64, 64}));
}

TEST(SetEnvelopePosition, MovesIntoTheSegmentOrToTheEnd) {
    const Instrument instrument = volume_envelope({{0, 64}, {10, 0}, {20, 32}}, ENVELOPE_ON);
    const struct {
        uint32_t q;
        uint32_t point;
        uint8_t done;
        int32_t tick;
        int32_t fixed;
        int32_t value;
    } cases[] = {
        {0, 1, 0, 0, 64 << 16, 64},
        {5, 1, 0, 5, 2097154, 32},  // 5 * -419430 + 64 * 65536
        {10, 1, 0, 10, 4, 0},
        {15, 2, 0, 15, 1048575, 15},  // 5 * 209715
        {20, 2, 0, 20, 2097150, 31},  // 10 * 209715: the segment's end by its truncated slope
        {21, 2, 1, 99, 12345, 32},    // past the last point: done, tick and fixed untouched
        {255, 2, 1, 99, 12345, 32},
    };
    for (const auto& c : cases) {
        Channel channel = reset_channel();
        channel.volume_env.tick = 99;
        channel.volume_env.fixed = 12345;
        set_envelope_position(channel, instrument, c.q);
        EXPECT_EQ(channel.volume_env.point, c.point) << c.q;
        EXPECT_EQ(channel.volume_env.done, c.done) << c.q;
        EXPECT_EQ(channel.volume_env.tick, c.tick) << c.q;
        EXPECT_EQ(channel.volume_env.fixed, c.fixed) << c.q;
        EXPECT_EQ(channel.volume_env.value, c.value) << c.q;
    }
}

TEST(SetEnvelopePosition, EnvelopeContinuesFromThere) {
    const Instrument instrument = volume_envelope({{0, 64}, {10, 0}}, ENVELOPE_ON);
    Channel channel = reset_channel();
    set_envelope_position(channel, instrument, 5);
    EXPECT_EQ(run(channel, instrument, 7), (std::vector<int32_t>{25, 19, 12, 6, 0, 0, 0}));
}

TEST(SetEnvelopePosition, CountAboveTwelveStopsAtTheTwelfthPoint) {
    Instrument instrument{};
    for (uint16_t i = 0; i < 12; ++i) {
        instrument.volume_points[i] = {static_cast<uint16_t>(10 * i), static_cast<uint16_t>(i)};
    }
    instrument.panning_points[0] = {65535, 60};
    instrument.volume_point_count = 13;
    instrument.volume_envelope_flags = ENVELOPE_ON;
    Channel channel = reset_channel();
    set_envelope_position(channel, instrument, 200);
    EXPECT_EQ(channel.volume_env.done, 1);
    EXPECT_EQ(channel.volume_env.value, 11);
}

}  // namespace
}  // namespace quillet
