#!/usr/bin/env python3
"""Rewrites the small input files in tests/fixtures/ that this script makes: modules through
the project's XM writer, IPS patches and their expected results through the plain rules
below. What each one is for is in tests/fixtures/fixtures.tsv; files listed there but not made
here (hostile inputs found by fuzzing, say) are kept as they are.

usage: tests/support/make_fixtures.py [OUT_DIR]   (default: tests/fixtures)

The output is deterministic: run it after changing a fixture and commit what it writes.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xm_writer as xm  # noqa: E402

C4 = 49
EFFECT_SAMPLE_OFFSET, EFFECT_VOLUME_SLIDE, EFFECT_PATTERN_BREAK, EFFECT_SPEED_TEMPO = 9, 10, 13, 15
VOLUME_PANNING_LEFT, VOLUME_PANNING_RIGHT = 0xD, 0xE

FIXTURES = {}


def fixture(name):
    def register(make):
        FIXTURES[name] = make
        return make
    return register


def tone(length=64, level=40):
    """A square wave of 8-bit frames, stored as deltas."""
    return xm.deltas8([level if i % 16 < 8 else -level for i in range(length)])


def looped_instrument(length=64, **sample_fields):
    data = tone(length)
    fields = dict(loop_start=0, loop_length=len(data), kind=xm.LOOP_FORWARD)
    fields.update(sample_fields)
    return xm.instrument([xm.sample(data, **fields)])


def one_note_song(instrument, rows=None, channels=1, **header_fields):
    """One channel playing C-4 on instrument 1 in a 16-row pattern, or the rows given."""
    if rows is None:
        rows = [[xm.cell(C4, 1)] + [None] * (channels - 1)] + [[None] * channels] * 15
    song = xm.module_header(b"fixture", channels=channels, instruments=1, **header_fields)
    return song + xm.pattern(len(rows), xm.pack_rows(rows)) + instrument


# ---- modules the loader refuses ---------------------------------------------------------------

@fixture("not_a_module.xm")
def not_a_module():
    return b"not a module at all, but read as one: its song length is out of range\n"


# Header fields the loader refuses, each in a module that is otherwise whole.
REFUSED_HEADERS = {
    "song_length_zero.xm": dict(song_length=0),
    "song_length_257.xm": dict(song_length=257),
    "no_patterns.xm": dict(patterns=0),
    "channels_zero.xm": dict(channels=0),
    "channels_65.xm": dict(channels=65),
}
for _name, _fields in REFUSED_HEADERS.items():
    fixture(_name)(lambda fields=_fields: xm.module_header(**fields) + xm.pattern(1, b"", 0))


@fixture("seventeen_samples.xm")
def seventeen_samples():
    samples = [xm.sample(bytes([1, 2])) for _ in range(17)]
    return xm.module_header(instruments=1) + xm.pattern(1, b"", 0) + xm.instrument(samples)


@fixture("sample_header_41_bytes.xm")
def sample_header_41_bytes():
    instrument = xm.instrument([xm.sample(bytes([1, 2]))], sample_header_size=41)
    return xm.module_header(instruments=1) + xm.pattern(1, b"", 0) + instrument


@fixture("sample_of_2_22_frames.xm")
def sample_of_2_22_frames():
    instrument = xm.instrument([xm.sample(b"", length=1 << 22)])
    return xm.module_header(instruments=1) + xm.pattern(1, b"", 0) + instrument


# ---- modules that load and play ---------------------------------------------------------------

@fixture("info_song.xm")
def info_song():
    # 3 channels, 2 patterns, but the order list uses pattern 4 (5 slots); 2 instruments, one
    # with 2 samples, one empty; speed 5, BPM 140, Amiga table; a control byte in the name.
    song = xm.module_header(b"Info\x01 test", song_length=3, restart=1, channels=3, patterns=2,
                            instruments=2, flags=0, speed=5, bpm=140, orders=(0, 4, 1))
    song += xm.pattern(1, b"\x80" * 3) + xm.pattern(64, b"", 0)
    song += xm.instrument([xm.sample(bytes([1, 1, 1, 1])), xm.sample(bytes([2, 2]))])
    return song + xm.instrument(name=b"e")


@fixture("short_empty_rows.xm")
def short_empty_rows():
    # 20 empty rows at one tick each: a play-once render ends after some 0.4 seconds.
    return xm.module_header(b"short", tracker=b"", channels=1, speed=1) + xm.pattern(20, b"", 0)


@fixture("resource_song.xm")
def resource_song():
    # A small song with a looped 8-bit sample.
    sample = xm.sample(bytes([1, 2, 3, 4]), loop_start=1, loop_length=2, kind=xm.LOOP_FORWARD)
    song = xm.module_header(b"resource song", channels=2, instruments=1)
    return song + xm.pattern(1, bytes([0x83, C4, 1, 0x80])) + xm.instrument([sample])


def short_song(sample=True, **header_fields):
    """20 rows of 960 frames (speed 1, BPM 125), with a 4-byte sample or without instruments."""
    song = xm.module_header(b"short", channels=1, instruments=1 if sample else 0, speed=1,
                            **header_fields)
    song += xm.pattern(20, b"", 0)
    if sample:
        song += xm.instrument([xm.sample(bytes([1, 1, 1, 1]))])
    return song


@fixture("tracker_and_duration.xm")
def tracker_and_duration():
    # One play lasts until the last of its 20 rows has sounded; the tracker field is shown.
    return short_song(tracker=b"FastTracker v2.00   ")


@fixture("no_sample.xm")
def no_sample():
    return short_song(sample=False, tracker=b"FastTracker v2.00   ")


@fixture("older_version.xm")
def older_version():
    return short_song(tracker=b"FastTracker v2.00   ", version=0x102)


@fixture("short_note.xm")
def short_note():
    # 20 rows of 960 frames with a note on the first, on a looped 64-frame sample.
    song = xm.module_header(b"short", tracker=b"", channels=1, instruments=1, speed=1)
    song += xm.pattern(20, bytes([C4, 1, 0, 0, 0]) + b"\x80" * 19)
    data = bytes((i * 37) & 0xFF for i in range(64))
    return song + xm.instrument([xm.sample(data, loop_length=64, kind=xm.LOOP_FORWARD)])


@fixture("channel_count_low_byte.xm")
def channel_count_low_byte():
    # The field holds 0x0101: only its low byte counts, one channel.
    rows = [[xm.cell(C4, 1)]] + [[None]] * 15
    return one_note_song(looped_instrument(), rows, channels=0x0101)


@fixture("header_size_zero.xm")
def header_size_zero():
    # The first pattern is read at 60 + header size, inside the module header itself: 256 rows
    # of 0x400 packed bytes taken from the song fields and the order list.
    return xm.module_header(header_size=0, restart=1)


@fixture("cut_inside_pattern.xm")
def cut_inside_pattern():
    song = one_note_song(looped_instrument())
    return song[:336 + 9 + 3]


@fixture("lead_note_left_over.xm")
def lead_note_left_over():
    # The file ends on a plain note byte: every cell that never arrives gets that note.
    song = xm.module_header(channels=2, instruments=0)
    return song + xm.pattern(64, bytes([0x80, C4]), 600)


@fixture("zero_rows_with_data.xm")
def zero_rows_with_data():
    song = xm.module_header(channels=1, patterns=2, instruments=1, orders=(0, 1))
    song += xm.pattern(0, b"\x80" * 40)
    return song + xm.pattern(4, xm.pack_rows([[xm.cell(C4, 1)]] + [[None]] * 3)) + looped_instrument()


@fixture("instrument_above_count.xm")
def instrument_above_count():
    rows = [[xm.cell(C4, 9)]] + [[None]] * 15
    return one_note_song(looped_instrument(), rows)


@fixture("short_instrument_header.xm")
def short_instrument_header():
    # A header size of 40, below the 241 bytes read: the source moves back, and the sample
    # header is read from inside the instrument header.
    data = tone()
    sample = xm.sample(data, loop_length=len(data), kind=xm.LOOP_FORWARD)
    return one_note_song(xm.instrument([sample], header_size=40))


@fixture("cut_in_sample_headers.xm")
def cut_in_sample_headers():
    samples = [xm.sample(tone(32), loop_length=32, kind=xm.LOOP_FORWARD) for _ in range(3)]
    song = one_note_song(xm.instrument(samples))
    return song[:len(song) - 3 * 32 - 2 * xm.SAMPLE_HEADER_SIZE - 10]


@fixture("envelope_beyond_its_points.xm")
def envelope_beyond_its_points():
    # 14 points counted (12 stored), sustain and loop beyond them, values above 64.
    points = [(i * 4, 200 if i % 2 else 64) for i in range(12)]
    instrument = xm.instrument([xm.sample(tone(), loop_length=64, kind=xm.LOOP_FORWARD)],
                               volume_points=points, volume_count=14, volume_sustain=13,
                               volume_loop=(3, 20), volume_type=7, panning_points=points,
                               panning_count=14, panning_type=7)
    return one_note_song(instrument)


@fixture("panning_slides_out_of_range.xm")
def panning_slides_out_of_range():
    rows = [[xm.cell(C4, 1, VOLUME_PANNING_RIGHT << 4 | 15)]]
    rows += [[xm.cell(0, 0, VOLUME_PANNING_RIGHT << 4 | 15)]] * 7
    rows += [[xm.cell(0, 0, VOLUME_PANNING_LEFT << 4 | 15)]] * 8
    return one_note_song(looped_instrument(), rows)


@fixture("sample_offset_past_end.xm")
def sample_offset_past_end():
    rows = [[xm.cell(C4, 1, 0, EFFECT_SAMPLE_OFFSET, 0xFF)]] + [[None]] * 15
    return one_note_song(looped_instrument(), rows)


@fixture("ping_pong_from_frame_0.xm")
def ping_pong_from_frame_0():
    # A two-frame ping-pong loop at the sample's start, played far above its rate.
    data = xm.deltas8([100, -100, 50])
    instrument = xm.instrument([xm.sample(data, loop_start=0, loop_length=2,
                                          kind=xm.LOOP_PING_PONG, relative=48)])
    rows = [[xm.cell(C4 + 36, 1)]] + [[None]] * 15
    return one_note_song(instrument, rows)


@fixture("loop_of_length_zero.xm")
def loop_of_length_zero():
    return one_note_song(looped_instrument(loop_start=10, loop_length=0))


@fixture("bpm_and_speed_zero.xm")
def bpm_and_speed_zero():
    rows = [[xm.cell(C4, 1, 0, EFFECT_SPEED_TEMPO, 0)]] + [[None]] * 3
    return one_note_song(looped_instrument(), rows, bpm=0)


@fixture("break_past_pattern_end.xm")
def break_past_pattern_end():
    song = xm.module_header(channels=1, patterns=2, instruments=1, orders=(0, 1))
    song += xm.pattern(2, xm.pack_rows([[xm.cell(0, 0, 0, EFFECT_PATTERN_BREAK, 0x70)], [None]]))
    song += xm.pattern(4, xm.pack_rows([[None], [None], [None], [xm.cell(C4, 1)]]))
    return song + looped_instrument()


@fixture("ticks_shorter_than_a_ramp.xm")
def ticks_shorter_than_a_ramp():
    # BPM 1000: 120 frames a tick, fewer than a volume ramp's 139, so a ramp is restarted
    # before its end at every tick of the slide.
    rows = [[xm.cell(C4, 1, 0, EFFECT_VOLUME_SLIDE, 0x0F)]] + [[xm.cell(0, 0, 0, EFFECT_VOLUME_SLIDE, 0xF0)]] * 15
    return one_note_song(looped_instrument(), rows, bpm=1000)


@fixture("four_bit_packed_sample.xm")
def four_bit_packed_sample():
    # 4-bit delta packing of a sample long enough that its packed bytes, read into the end of
    # the frame block, would be overwritten before they are read if expanded carelessly.
    frames = 4000
    table = bytes([0, 16, 32, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256 - 48, 256 - 32, 256 - 16])
    indices = bytes([0x11 if (i // 4) % 2 == 0 else 0xFF for i in range((frames + 1) // 2)])
    sample = xm.sample(table + indices, loop_length=frames, kind=xm.LOOP_FORWARD,
                       packing=xm.PACKED_4BIT, length=frames)
    return one_note_song(xm.instrument([sample]))


@fixture("sample_data_cut_short.xm")
def sample_data_cut_short():
    # The file ends inside the sample data: the frames that never arrive hold the last value.
    song = one_note_song(looped_instrument(length=2000))
    return song[:len(song) - 1000]


# ---- hostile modules: every bound the loader leaves to the player ---------------------------

EFFECT_ARPEGGIO, EFFECT_POSITION_JUMP, EFFECT_EXTENDED, EFFECT_VIBRATO = 0, 11, 14, 4
EXTENDED_PATTERN_LOOP = 0x60
MAX_SAMPLE_FRAMES = (1 << 22) - 1


def key_off_song(instrument):
    """C-4 on instrument 1, released at row 8, so an envelope runs on past its sustain."""
    rows = [[xm.cell(C4, 1)]] + [[None]] * 7 + [[xm.cell(xm.NOTE_OFF)]] + [[None]] * 7
    return one_note_song(instrument, rows)


@fixture("envelope_counts_255.xm")
def envelope_counts_255():
    # Both envelopes count 255 points of the 12 stored, with sustain and loop points far past
    # them (one loop running backwards) and values far above 64.
    points = [(i * 3, 64 + i * 20) for i in range(12)]
    instrument = xm.instrument([xm.sample(tone(), loop_length=64, kind=xm.LOOP_FORWARD)],
                               volume_points=points, volume_count=255, volume_sustain=254,
                               volume_loop=(200, 255), volume_type=7, panning_points=points,
                               panning_count=255, panning_sustain=255, panning_loop=(255, 3),
                               panning_type=7, fadeout=0x8000)
    return key_off_song(instrument)


@fixture("envelope_points_at_count.xm")
def envelope_points_at_count():
    # Sustain and loop points exactly at the point count, one past the last point.
    points = [(0, 64), (4, 32), (8, 48), (12, 16)]
    instrument = xm.instrument([xm.sample(tone(), loop_length=64, kind=xm.LOOP_FORWARD)],
                               volume_points=points, volume_sustain=4, volume_loop=(4, 4),
                               volume_type=7, panning_points=points[:2], panning_sustain=2,
                               panning_loop=(1, 2), panning_type=7)
    return key_off_song(instrument)


@fixture("sample_map_16_and_above.xm")
def sample_map_16_and_above():
    # Notes whose sample map entries are 16, 17 and 255 play no sample; note 1 plays slot 0.
    sample_map = bytes([0] + [255] * 47 + [16, 17, 255]).ljust(96, b"\xff")
    instrument = xm.instrument([xm.sample(tone(), loop_length=64, kind=xm.LOOP_FORWARD)],
                               sample_map=sample_map)
    rows = [[xm.cell(C4, 1)], [None], [xm.cell(1, 1)], [None], [xm.cell(C4 + 1, 1)], [None],
            [xm.cell(C4 + 2, 1)], [None]]
    return one_note_song(instrument, rows)


@fixture("pattern_loop_past_rows.xm")
def pattern_loop_past_rows():
    # E60 on the last row of a 64-row pattern sets the loop row to 63; the next pattern has 4
    # rows and loops back to that row twice.
    song = xm.module_header(channels=1, patterns=2, instruments=1, orders=(0, 1))
    rows = [[xm.cell(C4, 1)]] + [[None]] * 62 + [[xm.cell(0, 0, 0, EFFECT_EXTENDED, EXTENDED_PATTERN_LOOP)]]
    song += xm.pattern(64, xm.pack_rows(rows))
    rows = [[None], [None], [xm.cell(C4, 1, 0, EFFECT_EXTENDED, EXTENDED_PATTERN_LOOP | 2)], [None]]
    return song + xm.pattern(4, xm.pack_rows(rows)) + looped_instrument()


@fixture("jump_past_song_length.xm")
def jump_past_song_length():
    # BFF in a song of two orders, and B02 (the song length itself) in the second pattern.
    song = xm.module_header(channels=1, patterns=2, instruments=1, orders=(0, 1))
    song += xm.pattern(2, xm.pack_rows([[xm.cell(C4, 1)], [xm.cell(0, 0, 0, EFFECT_POSITION_JUMP, 0xFF)]]))
    song += xm.pattern(2, xm.pack_rows([[xm.cell(C4, 1)], [xm.cell(0, 0, 0, EFFECT_POSITION_JUMP, 2)]]))
    return song + looped_instrument()


@fixture("amiga_arpeggio_to_270.xm")
def amiga_arpeggio_to_270():
    # The Amiga table with the highest and lowest notes there are: note 1 with a relative note
    # of -2 is note 254, and arpeggio FF takes it to 269; relative -1 gives note -1, and note 96
    # with relative +127 gives 222.
    def voice(relative):
        return xm.instrument([xm.sample(tone(), loop_length=64, kind=xm.LOOP_FORWARD, relative=relative)])
    song = xm.module_header(b"fixture", channels=1, instruments=3, flags=0)
    rows = [[xm.cell(1, 1, 0, EFFECT_ARPEGGIO, 0xFF)]] * 4 + [[xm.cell(1, 2, 0, EFFECT_ARPEGGIO, 0xFF)]] * 4
    rows += [[xm.cell(96, 3, 0, EFFECT_ARPEGGIO, 0xFF)]] * 4 + [[xm.cell(0, 0, 0, EFFECT_ARPEGGIO, 0xFF)]] * 4
    return song + xm.pattern(len(rows), xm.pack_rows(rows)) + voice(-2) + voice(-1) + voice(127)


@fixture("bpm_65535_speed_0.xm")
def bpm_65535_speed_0():
    # The fastest tempo the header can ask for: one frame a tick, and every tick a row; 256
    # rows, so that the note outlasts its volume ramp.
    rows = [[xm.cell(C4, 1)]] + [[None]] * 255
    return one_note_song(looped_instrument(), rows, bpm=65535, speed=0)


@fixture("orders_256.xm")
def orders_256():
    # All 256 orders used, up to pattern 255: 255 of the 256 slots are added empty patterns;
    # the restart position is the last order.
    return one_note_song(looped_instrument(), orders=tuple(range(256)), restart=255)


@fixture("channels_64.xm")
def channels_64():
    # 64 channels, each with a note and a vibrato of its own.
    rows = [[xm.cell(C4 + c % 24, 1, 0, EFFECT_VIBRATO, 0x11 + c) for c in range(64)]] + [[None] * 64] * 15
    return one_note_song(looped_instrument(), rows, channels=64)


@fixture("sample_of_2_22_minus_1_frames.xm")
def sample_of_2_22_minus_1_frames():
    # The longest sample the loader takes, played fast; only its first frames are in the file,
    # the rest hold the last value that arrived.
    instrument = xm.instrument([xm.sample(tone(256), length=MAX_SAMPLE_FRAMES, relative=60)])
    return one_note_song(instrument)


@fixture("loops_past_sample_end.xm")
def loops_past_sample_end():
    # Loops that start past the end, reach past it, wrap around 2^32, and odd byte counts of a
    # 16-bit sample; notes 1.., 25.., 49.. and 73.. play them in turn.
    samples = [
        xm.sample(tone(), loop_start=1000, loop_length=10, kind=xm.LOOP_FORWARD),
        xm.sample(tone(), loop_start=10, loop_length=1000, kind=xm.LOOP_PING_PONG),
        xm.sample(tone(), loop_start=0xFFFFFFF0, loop_length=0x20, kind=xm.LOOP_FORWARD),
        xm.sample(xm.deltas16([3000 * (-1) ** (i // 8) for i in range(32)]) + b"\x01", loop_start=3,
                  loop_length=63, kind=xm.LOOP_PING_PONG | xm.SIXTEEN_BIT),
    ]
    sample_map = bytes(i // 24 for i in range(96))
    rows = [[xm.cell(1 + 24 * s + 12, 1)] for s in range(4) for _ in range(2)]
    return one_note_song(xm.instrument(samples, sample_map=sample_map), rows)


@fixture("zero_length_loops.xm")
def zero_length_loops():
    # Loops of no length: ping-pong, forward at the very end, a 16-bit loop of one byte, and
    # the loop kind 3 that no tracker writes.
    samples = [
        xm.sample(tone(), loop_start=20, loop_length=0, kind=xm.LOOP_PING_PONG),
        xm.sample(tone(), loop_start=64, loop_length=0, kind=xm.LOOP_FORWARD),
        xm.sample(xm.deltas16([2000] * 32), loop_start=8, loop_length=1, kind=xm.LOOP_FORWARD | xm.SIXTEEN_BIT),
        xm.sample(tone(), loop_start=8, loop_length=16, kind=3),
    ]
    sample_map = bytes(i // 24 for i in range(96))
    rows = [[xm.cell(1 + 24 * s + 12, 1)] for s in range(4) for _ in range(2)]
    return one_note_song(xm.instrument(samples, sample_map=sample_map), rows)


@fixture("instruments_255_of_16_samples.xm")
def instruments_255_of_16_samples():
    # 255 instruments of 16 samples each, from one written in full: every read past the file's
    # end leaves the loader's work areas as they were, so each later instrument declares the
    # same 16 samples. Cells use instruments 1 to 255.
    samples = [xm.sample(tone(16, 10 + 5 * s), loop_length=16, kind=xm.LOOP_FORWARD) for s in range(16)]
    instrument = xm.instrument(samples, sample_map=bytes(i % 16 for i in range(96)))
    rows = [[xm.cell(C4 + r % 12, 1 + (r * 37) % 255)] for r in range(32)]
    song = xm.module_header(b"fixture", channels=1, instruments=255)
    return song + xm.pattern(len(rows), xm.pack_rows(rows)) + instrument


@fixture("declares_a_gigabyte.xm")
def declares_a_gigabyte():
    # About a kilobyte that declares 7 instruments of 16 samples of 2^22 - 1 frames, close to a
    # gigabyte of sample blocks (the later instruments repeat the first, as above): more than
    # the player's heap may hold, refused before the memory is taken.
    instrument = xm.instrument([xm.sample(b"", length=MAX_SAMPLE_FRAMES)] * 16)
    return xm.module_header(instruments=7) + xm.pattern(1, b"", 0) + instrument


# ---- IPS patches and patch programs, applied to ips_target.bin------------------------------------------------

IPS_TARGET = bytes(range(64))


def ips_record(offset, data):
    return struct.pack(">I", offset)[1:] + struct.pack(">H", len(data)) + data


def ips_run(offset, count, value):
    return struct.pack(">I", offset)[1:] + struct.pack(">HHB", 0, count, value)


def ips(*records, end=True):
    return b"PATCH" + b"".join(records) + (b"EOF" if end else b"")


def reference_apply(target, patch):
    """The IPS rules one record at a time: later records over earlier ones, growth filled with
    zero bytes, nothing after the end marker."""
    out, at = bytearray(target), 5
    while patch[at:at + 3] != b"EOF":
        offset = int.from_bytes(patch[at:at + 3], "big")
        size = int.from_bytes(patch[at + 3:at + 5], "big")
        at += 5
        if size == 0:
            size, value = int.from_bytes(patch[at:at + 2], "big"), patch[at + 2:at + 3]
            data, at = value * size, at + 3
        else:
            data, at = patch[at:at + size], at + size
        if len(out) < offset + len(data):
            out.extend(bytes(offset + len(data) - len(out)))
        out[offset:offset + len(data)] = data
    return bytes(out)


IPS_FIXTURES = {
    "ips_growth.ips": ips(ips_record(200, b"\x07\x07")),
    "ips_empty_run.ips": ips(ips_run(3, 0, 1)),
    "ips_end_marker_in_the_middle.ips": ips(ips_record(0, b"\x01")) + ips_record(1, b"\x02") + b"EOF",
    "ips_truncation_after_end.ips": ips(ips_record(0, b"\x01")) + b"\x00\x00\x04",
    "ips_later_over_earlier.ips": ips(ips_record(0, b"\x01\x01\x01"), ips_record(1, b"\x02")),
    "ips_run_and_data.ips": ips(ips_run(10, 20, 0xAA), ips_record(15, b"\x55" * 3)),
    "ips_cut_inside_a_record.ips": ips(ips_record(0, b"\x01" * 8))[:5 + 5 + 4],
    "ips_without_end_marker.ips": ips(ips_record(0, b"\x01"), end=False),
}
IPS_FAILING = {"ips_cut_inside_a_record.ips", "ips_without_end_marker.ips",
               "program_without_patch.exe"}

# Finished patch programs: a stand-in image with the patch behind a marker of four zero bytes.
MARKER = bytes(4)
IMAGE = b"MZ" + bytes(range(256)) * 2
IPS_FIXTURES["program_first_marker_taken.exe"] = (
    IMAGE[:100] + MARKER + ips(ips_record(1, b"\x22")) + IMAGE[100:] + MARKER + ips(ips_record(0, b"\x11")))
IPS_FIXTURES["program_without_patch.exe"] = IMAGE


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "fixtures")
    os.makedirs(out, exist_ok=True)
    for name, make in FIXTURES.items():
        xm.write(os.path.join(out, name), make())
    xm.write(os.path.join(out, "ips_target.bin"), IPS_TARGET)
    for name, patch in IPS_FIXTURES.items():
        xm.write(os.path.join(out, name), patch)
        if name not in IPS_FAILING:
            expected = reference_apply(IPS_TARGET, patch[patch.index(b"PATCH"):])
            xm.write(os.path.join(out, os.path.splitext(name)[0] + ".expected"), expected)


if __name__ == "__main__":
    main()
