#!/usr/bin/python3
"""Checks that recorded output is the renderer's output, frame for frame.

usage: music_compare.py CAPTURE.raw RENDER.wav [--skip S] [--seconds S] [--to-end-but S]

CAPTURE.raw is raw 48000 Hz s16le stereo as recorded from the sound server; RENDER.wav the
same module rendered by `quillet render`. The capture is taken from --skip seconds (default
2) after its first non-silent frame, because the sound system may drop or repeat audio while
a stream starts. The frames there are looked up in the render, and from that place on the
capture must equal the render frame for frame for --seconds (default 8).

With --to-end-but S the capture is followed on to S seconds before its last non-silent frame
(the end of a stream may be cut short): all of it must be the render. Wine's audio driver may
still drop a few milliseconds now and then when the machine is busy; such a drop shows as the
render going on a little later, and is reported. Every frame must be the render's, and
there must be one stretch of --seconds without a drop.

Exit status: 0 when all of this holds; 1 when the capture is not the render; 3 when it is,
but drops left no stretch of --seconds (worth a second recording).
"""
import argparse
import sys
import wave

import numpy as np

RATE = 48000
ANCHOR_FRAMES = 256
MAX_DROP_FRAMES = RATE // 10  # a drop longer than 100 ms is not a hiccup


def frames_of(samples):
    """Interleaved int16 stereo -> one uint32 per frame, so frames compare as single values."""
    pairs = samples.reshape(-1, 2).astype(np.uint16).astype(np.uint32)
    return (pairs[:, 0] << 16) | pairs[:, 1]


def read_render(path):
    with wave.open(path, 'rb') as f:
        if (f.getnchannels(), f.getsampwidth(), f.getframerate()) != (2, 2, RATE):
            sys.exit(f'{path}: not 48000 Hz 16-bit stereo')
        return frames_of(np.frombuffer(f.readframes(f.getnframes()), dtype='<i2'))


def find(render, needle, first, last):
    """Render positions in first..last where the needle's first frames sit."""
    last = min(last, len(render) - len(needle))
    if last < first:
        return np.array([], dtype=np.int64)
    candidates = np.arange(first, last + 1)
    for i in range(len(needle)):
        candidates = candidates[render[candidates + i] == needle[i]]
        if len(candidates) == 0:
            break
    return candidates


def run_length(render, at, capture, pos, end):
    """How many frames from capture[pos] on equal the render from `at`, up to capture[end]."""
    n = min(end - pos, len(render) - at)
    differ = np.nonzero(render[at:at + n] != capture[pos:pos + n])[0]
    return int(differ[0]) if len(differ) else n


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('capture')
    parser.add_argument('render')
    parser.add_argument('--skip', type=float, default=2.0)
    parser.add_argument('--seconds', type=float, default=8.0)
    parser.add_argument('--to-end-but', type=float, default=None)
    args = parser.parse_args()

    raw = np.fromfile(args.capture, dtype='<i2')
    capture = frames_of(raw[: len(raw) // 2 * 2])
    render = read_render(args.render)
    sound = np.nonzero(capture)[0]
    if len(sound) == 0:
        print('FAIL: the capture is silent')
        return 1
    start = int(sound[0]) + int(args.skip * RATE)
    wanted = int(args.seconds * RATE)
    end = start + wanted
    if args.to_end_but is not None:
        end = max(end, int(sound[-1]) + 1 - int(args.to_end_but * RATE))
    if len(capture) < end or end - start < wanted:
        print(f'FAIL: the capture holds {(sound[-1] + 1 - sound[0]) / RATE:.2f} s of sound, '
              f'{(end - sound[0]) / RATE:.2f} s needed')
        return 1
    seconds = lambda frames: f'{frames / RATE:.3f} s'

    # The first stretch: the earliest place in the render where these frames sit (a looping
    # song may repeat them later, when the song has gone round once more than the capture).
    candidates = find(render, capture[start:start + ANCHOR_FRAMES], 0, len(render))
    if len(candidates) == 0:
        print(f'FAIL: the frames at {seconds(start)} of the capture appear nowhere in the render')
        return 1
    at = int(candidates[0])
    run = run_length(render, at, capture, start, end)
    print(f'capture from {seconds(start)} is the render from {seconds(at)}')
    stretches = [run]
    pos = start + run
    drops = []
    while pos < end:
        # What follows a drop sits a little further on in the render.
        anchor = capture[pos:pos + min(ANCHOR_FRAMES, end - pos)]
        later = find(render, anchor, at + (pos - start) + 1, at + (pos - start) + MAX_DROP_FRAMES)
        if len(later) == 0:
            print(f'FAIL: from {seconds(pos)} of the capture on, the sound is not the render '
                  f'(expected the render from {seconds(at + pos - start)})')
            return 1
        new_at = int(later[0]) - (pos - start)
        drops.append((pos, new_at - at))
        at = new_at
        run = run_length(render, at + pos - start, capture, pos, end)
        stretches.append(run)
        pos += run
    for where, frames in drops:
        print(f'  the sound system dropped {frames} frames at {seconds(where)} of the capture')
    longest = max(stretches)
    print(f'{seconds(end - start)} compared; the longest stretch without a drop is {seconds(longest)}')
    if longest < wanted:
        print(f'RETRY: no stretch of {args.seconds:g} s without a drop')
        return 3
    print('ok: the capture is the render frame for frame')
    return 0


if __name__ == '__main__':
    sys.exit(main())
