#!/usr/bin/env python3
"""Composes the demo patch's background music: a short looping XM module whose samples are
synthesised here, so the project ships no music of anyone else.

usage: compose_demo_module.py [OUT.xm]    (default: tools/demo/demo.xm beside this script)

The output is deterministic: the same script always writes the same bytes.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support'))
import xm_writer as xm  # noqa: E402

SAMPLE_RATE_C4 = 8363           # playback rate of an untuned sample at C-4
CHANNELS = 6
ROWS = 32
SPEED = 6                        # ticks per row
BPM = 125
NOTE_OFF = xm.NOTE_OFF


def note(name):
    """'C-4' / 'F#2' -> XM note number (C-0 = 1)."""
    names = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-']
    return names.index(name[:2]) + 12 * int(name[2]) + 1


# ---- samples ---------------------------------------------------------------------------------

def lcg(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield (state >> 16) / 32768.0 - 1.0


def single_cycle(length, shape):
    return [shape(i / length) for i in range(length)]


def pulse(duty):
    return lambda phase: 0.6 if phase < duty else -0.6


def saw(phase):
    return 0.7 * (2.0 * phase - 1.0)


def triangle(phase):
    return 0.8 * (4.0 * phase - 1.0 if phase < 0.5 else 3.0 - 4.0 * phase)


def kick(length=2400):
    out, phase = [], 0.0
    for i in range(length):
        t = i / SAMPLE_RATE_C4
        frequency = 45.0 + 110.0 * math.exp(-t * 28.0)
        phase += frequency / SAMPLE_RATE_C4
        out.append(0.95 * math.sin(2 * math.pi * phase) * math.exp(-t * 9.0))
    return out


def hat(length=900):
    noise = lcg(7)
    out, previous = [], 0.0
    for i in range(length):
        value = next(noise)
        high = value - previous           # a crude high-pass makes it hiss rather than rumble
        previous = value
        out.append(0.45 * high * math.exp(-i / 150.0))
    return out


def snare(length=2200):
    noise = lcg(11)
    out = []
    for i in range(length):
        t = i / SAMPLE_RATE_C4
        tone = math.sin(2 * math.pi * 190.0 * t) * math.exp(-t * 30.0)
        out.append((0.5 * next(noise) + 0.4 * tone) * math.exp(-t * 14.0))
    return out


def to_8bit(values):
    return [max(-128, min(127, int(round(value * 127)))) for value in values]


def to_16bit(values):
    return [max(-32768, min(32767, int(round(value * 32767)))) for value in values]


class Instrument:
    def __init__(self, name, values, loop=0, sixteen_bit=False, volume=64, relative=0,
                 envelope=None, fadeout=0, panning=128):
        self.name = name
        self.values = values
        self.loop = loop                  # 0 none, 1 forward over the whole sample, 2 ping-pong
        self.sixteen_bit = sixteen_bit
        self.volume = volume
        self.relative = relative
        self.envelope = envelope or []    # [(tick, value)], sustain at the last point
        self.fadeout = fadeout
        self.panning = panning

    def encode(self):
        if self.sixteen_bit:
            data = xm.deltas16(to_16bit(self.values))
        else:
            data = xm.deltas8(to_8bit(self.values))
        length = len(data)
        loop_start, loop_length = (0, length) if self.loop else (0, 0)
        kind = self.loop | (xm.SIXTEEN_BIT if self.sixteen_bit else 0)
        name = self.name.encode('ascii')
        sample = xm.sample(data, loop_start, loop_length, volume=self.volume, kind=kind,
                           panning=self.panning, relative=self.relative, name=name)
        env_on = 3 if self.envelope else 0                      # on + sustain
        return xm.instrument([sample], name=name, volume_points=self.envelope,
                             volume_sustain=max(0, len(self.envelope) - 1), volume_type=env_on,
                             fadeout=self.fadeout)


INSTRUMENTS = [
    Instrument('lead', single_cycle(64, pulse(0.25)), loop=1, volume=40, relative=12,
               envelope=[(0, 64), (6, 44), (30, 36)], fadeout=600, panning=150),
    Instrument('bass', single_cycle(64, saw), loop=1, volume=56, relative=12,
               envelope=[(0, 64), (10, 48)], fadeout=1200),
    Instrument('kick', kick(), volume=64),
    Instrument('hat', hat(), volume=36, panning=170),
    Instrument('pad', single_cycle(128, triangle), loop=2, sixteen_bit=True, volume=28, relative=24,
               envelope=[(0, 0), (16, 64), (40, 52)], fadeout=300, panning=96),
    Instrument('snare', snare(), volume=50, panning=120),
]
LEAD, BASS, KICK, HAT, PAD, SNARE = range(1, 7)


# ---- patterns --------------------------------------------------------------------------------

CHORDS = {  # root for the bass, three chord tones for pad and arpeggio
    'Am': ('A-1', ['A-3', 'C-4', 'E-4']),
    'F':  ('F-1', ['F-3', 'A-3', 'C-4']),
    'C':  ('C-2', ['G-3', 'C-4', 'E-4']),
    'G':  ('G-1', ['G-3', 'B-3', 'D-4']),
    'Dm': ('D-2', ['F-3', 'A-3', 'D-4']),
    'E':  ('E-1', ['G#3', 'B-3', 'E-4']),
}

MELODIES = [  # (row, note) per pattern; None ends the note
    [(0, 'E-5'), (6, 'D-5'), (8, 'C-5'), (12, 'B-4'), (16, 'C-5'), (22, 'A-4'), (28, None)],
    [(0, 'A-4'), (4, 'C-5'), (8, 'F-5'), (14, 'E-5'), (16, 'C-5'), (24, 'A-4'), (30, None)],
    [(0, 'G-4'), (4, 'C-5'), (8, 'E-5'), (12, 'G-5'), (16, 'E-5'), (20, 'D-5'), (24, 'C-5')],
    [(0, 'B-4'), (8, 'D-5'), (12, 'G-5'), (16, 'F#5'), (18, 'G-5'), (24, 'D-5'), (30, None)],
]


def empty_rows():
    return [[None] * CHANNELS for _ in range(ROWS)]


cell = xm.cell


def make_pattern(chord, melody, fill):
    rows = empty_rows()
    root, tones = CHORDS[chord]
    for row, name in melody:                                     # channel 0: lead
        if name is None:
            rows[row][0] = cell(NOTE_OFF)
        else:
            vibrato = row % 8 == 0                                # 4xy on the notes that ring
            rows[row][0] = cell(note(name), LEAD, 0, 4 if vibrato else 0, 0x24 if vibrato else 0)
    bass = [0, 6, 8, 14, 16, 22, 24, 28]                         # channel 1: bass
    for i, row in enumerate(bass):
        octave_up = 12 if i % 4 == 3 else 0
        rows[row][1] = cell(note(root) + octave_up, BASS)
    for row in range(0, ROWS, 8):                                # channel 2: kick and snare
        rows[row][2] = cell(note('C-4'), KICK)
        rows[row + 4][2] = cell(note('C-4'), SNARE)
    if fill:
        rows[28][2] = cell(note('C-4'), SNARE, 0x30)
        rows[30][2] = cell(note('C-4'), SNARE, 0x38)
    for row in range(2, ROWS, 4):                                # channel 3: hats
        rows[row][3] = cell(note('C-4'), HAT, 0x10 + (0x20 if row % 8 == 2 else 0x18))
    for index, name in enumerate(tones):                         # channels 4, 5: pad and arpeggio
        if index == 0:
            rows[0][4] = cell(note(name), PAD)
            rows[24][4] = cell(0, 0, 0, 0xA, 0x02)               # Axy: fade the pad out a little
    arp = tones + [tones[1]]
    for row in range(0, ROWS, 2):
        rows[row][5] = cell(note(arp[(row // 2) % 4]) + 12, LEAD, 0x10 + 20)
    return rows


def pack_pattern(rows):
    return xm.pattern(ROWS, xm.pack_rows(rows))


def compose():
    progression = [('Am', 0, False), ('F', 1, False), ('C', 2, False), ('G', 3, True),
                   ('Dm', 1, False), ('Am', 0, False), ('E', 3, False), ('Am', 0, True)]
    patterns = [pack_pattern(make_pattern(chord, MELODIES[m], fill)) for chord, m, fill in progression]
    orders = list(range(len(patterns)))

    header = xm.module_header(b'Quillet demo', tracker=b'compose_demo_module', channels=CHANNELS,
                              patterns=len(patterns), instruments=len(INSTRUMENTS), speed=SPEED,
                              bpm=BPM, orders=orders)
    return header + b''.join(patterns) + b''.join(i.encode() for i in INSTRUMENTS)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'demo', 'demo.xm')
    xm.write(out, compose())


if __name__ == '__main__':
    main()
