// Volume and panning envelopes: linear segments between points, kept in 16.16 fixed point.
#include "player/pitch.h"
#include "player/units.h"

namespace quillet {

namespace {

constexpr int32_t kFixedShift = 16;

// One envelope of an instrument and the channel's state of it, seen the same way for the
// volume and the panning envelope.
struct EnvelopeView {
    const EnvelopePoint* points;
    uint32_t count;  // points that may be read: never more than the 12 the record holds
    uint32_t sustain;
    bool sustain_on;
    bool loop_on;
    uint32_t loop_start;
    uint32_t loop_end;
    EnvelopeState& state;
};

// Files may give more than 12 points and sustain or loop indices beyond the count. Such an
// envelope ends at its last valid point: the count is cut to 12, a sustain index beyond it
// never matches, and a loop with either index beyond it is ignored.
EnvelopeView view_of(Channel& channel, const Instrument& instrument, Envelope which) {
    const bool volume = which == Envelope::volume;
    const Instrument& i = instrument;
    const uint8_t flags = volume ? i.volume_envelope_flags : i.panning_envelope_flags;
    const uint32_t raw_count = volume ? i.volume_point_count : i.panning_point_count;
    const uint32_t count = raw_count < kEnvelopePoints ? raw_count : kEnvelopePoints;
    const uint32_t loop_start = volume ? i.volume_loop_start : i.panning_loop_start;
    const uint32_t loop_end = volume ? i.volume_loop_end : i.panning_loop_end;
    const bool loop_valid = loop_start < count && loop_end < count;
    return EnvelopeView{volume ? i.volume_points : i.panning_points,
                        count,
                        volume ? i.volume_sustain : i.panning_sustain,
                        (flags & ENVELOPE_SUSTAIN) != 0,
                        (flags & ENVELOPE_LOOP) != 0 && loop_valid,
                        loop_start,
                        loop_end,
                        volume ? channel.volume_env : channel.panning_env};
}

// A point's value, limited to the envelope range 0..64 so that a malformed file cannot
// overflow the 16.16 arithmetic.
int32_t value_at(const EnvelopePoint& point) {
    return point.value < kFullEnvelope ? point.value : kFullEnvelope;
}

// 16.16 change per tick from point a to point b; flat for points at the same tick.
int32_t slope_between(const EnvelopePoint& a, const EnvelopePoint& b) {
    const int32_t ticks = static_cast<int32_t>(b.at_tick) - static_cast<int32_t>(a.at_tick);
    if (ticks == 0) {
        return 0;
    }
    return ((value_at(b) - value_at(a)) * (1 << kFixedShift)) / ticks;
}

// Wrapping addition: a malformed envelope whose ticks never meet its next point keeps adding
// its slope; the sum wraps rather than overflowing.
int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void envelope_step(Channel& channel, const Instrument& instrument, Envelope which) {
    channel.update_flags |= which == Envelope::volume ? UPDATE_VOLUME : UPDATE_PANNING;
    const EnvelopeView e = view_of(channel, instrument, which);
    EnvelopeState& state = e.state;
    if (state.done != 0) {
        return;
    }
    if (state.point < e.count) {
        if (state.tick != static_cast<int32_t>(e.points[state.point].at_tick)) {
            state.fixed = wrapping_add(state.fixed, state.slope);
        } else {
            // At a point. The loop test comes first: a loop end at the last point loops.
            if (e.loop_on && state.point == e.loop_end) {
                state.point = e.loop_start;
                state.tick = e.points[state.point].at_tick;
            }
            state.value = value_at(e.points[state.point]);
            if (state.point == e.count - 1) {
                state.done += 1;
                return;
            }
            if (e.sustain_on && state.point == e.sustain && channel.key_off == 0) {
                return;  // holds at the sustain point until the key-off
            }
            state.point += 1;
            state.fixed = value_at(e.points[state.point - 1]) * (1 << kFixedShift);
            state.slope = slope_between(e.points[state.point - 1], e.points[state.point]);
        }
    }
    state.tick += 1;
    state.value = state.fixed >> kFixedShift;
}

void set_envelope_position(Channel& channel, const Instrument& instrument, uint32_t position) {
    const uint32_t raw_count = instrument.volume_point_count;
    const uint32_t m = raw_count < kEnvelopePoints ? raw_count : kEnvelopePoints;
    const EnvelopePoint* points = instrument.volume_points;
    if (m == 0) {
        channel.volume_env.point = 0;
        channel.volume_env.done = 1;
        return;
    }
    const uint16_t q = static_cast<uint16_t>(position);
    // The first segment whose end lies at or after q. Stopping at the last point (rather than
    // looking at the entry behind it) gives the same outcome: the envelope is done either way.
    uint32_t k = 0;
    while (k + 1 < m && q > points[k + 1].at_tick) {
        ++k;
    }
    channel.volume_env.point = k;
    channel.volume_env.done = k >= m - 1 ? 1 : 0;
    if (k >= m - 1) {
        channel.volume_env.value = value_at(points[m - 1]);
        return;
    }
    channel.volume_env.tick = q;
    const int32_t slope = slope_between(points[k], points[k + 1]);
    channel.volume_env.slope = slope;
    const int64_t offset = (static_cast<int64_t>(q) - points[k].at_tick) * slope;
    const int32_t fixed = wrapping_add(static_cast<int32_t>(static_cast<uint32_t>(offset)),
                                       value_at(points[k]) * (1 << kFixedShift));
    channel.volume_env.fixed = fixed;
    channel.volume_env.value = fixed >> kFixedShift;
    channel.volume_env.point = k + 1;
}

}  // namespace quillet
