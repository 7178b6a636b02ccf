"""Writes XM module files byte by byte: the project's one Python writer of modules (the C++ one
is tests/support/xm_writer.h). Every field has the value of a plain well-formed module unless
the caller gives another; the pieces are bytes, so a caller may cut, pad or patch them to make
a damaged file.

    import xm_writer as xm
    song = xm.module_header(channels=2, instruments=1)
    song += xm.pattern(1, xm.pack_rows([[xm.cell(49, 1), None]]))
    song += xm.instrument([xm.sample(bytes([1, 2, 3, 4]))])

Scripts elsewhere in the tree import it after putting this folder on sys.path.
"""
import struct

NOTE_OFF = 97
SIGNATURE = b"Extended Module: "
HEADER_SIZE = 276                  # the usual header size: orders end at 60 + 276
INSTRUMENT_HEADER_SIZE = 263       # the usual instrument header size with samples
EMPTY_INSTRUMENT_HEADER_SIZE = 29  # an instrument without samples ends after its count
SAMPLE_HEADER_SIZE = 40
ENVELOPE_POINTS = 12
SAMPLE_MAP_NOTES = 96
LOOP_FORWARD, LOOP_PING_PONG = 1, 2
SIXTEEN_BIT = 0x10
PACKED_4BIT = 0xAD


def module_header(name=b"", tracker=b" " * 20, song_length=None, restart=0, channels=4,
                  patterns=1, instruments=0, flags=1, speed=6, bpm=125, orders=(0,),
                  header_size=HEADER_SIZE, version=0x104):
    """The 336 bytes from the signature through the 256 orders (song_length defaults to the
    number of orders given; flags bit 0 is the linear frequency table)."""
    if song_length is None:
        song_length = len(orders)
    out = SIGNATURE + name.ljust(20, b"\0")[:20] + b"\x1a" + tracker.ljust(20, b"\0")[:20]
    out += struct.pack("<HIHHHHHHHH", version, header_size, song_length, restart, channels,
                       patterns, instruments, flags, speed, bpm)
    return out + bytes(orders).ljust(256, b"\0")


def cell(note=0, instrument=0, volume=0, effect=0, param=0):
    return (note, instrument, volume, effect, param)


def pack_rows(rows):
    """Packs rows of cells (None for an empty cell): a mask byte, then the fields present."""
    out = bytearray()
    for row in rows:
        for c in row:
            if c is None:
                out.append(0x80)
                continue
            mask, fields = 0x80, b""
            for bit, value in enumerate(c):
                if value:
                    mask |= 1 << bit
                    fields += bytes([value])
            out.append(mask)
            out += fields
    return bytes(out)


def pattern(rows, packed=b"", packed_size=None):
    """A pattern header of 9 bytes and its packed bytes (packed_size defaults to their count)."""
    size = len(packed) if packed_size is None else packed_size
    return struct.pack("<IBHH", 9, 0, rows, size) + packed


def sample(data, loop_start=0, loop_length=0, volume=64, finetune=0, kind=0, panning=128,
           relative=0, packing=0, name=b"s" * 22, length=None):
    """One sample: (its 40-byte header, its stored bytes). Lengths and loops count bytes, as
    stored; kind holds the loop kind and the 16-bit flag."""
    if length is None:
        length = len(data)
    header = struct.pack("<IIIBbBBbB", length, loop_start, loop_length, volume, finetune, kind,
                         panning, relative, packing)
    return header + name.ljust(22, b"\0")[:22], data


def _points(points):
    points = list(points) + [(0, 0)] * (ENVELOPE_POINTS - len(points))
    return b"".join(struct.pack("<HH", t, v) for t, v in points[:ENVELOPE_POINTS])


def instrument(samples=(), name=b"i", header_size=None, sample_header_size=SAMPLE_HEADER_SIZE,
               sample_map=b"", volume_points=(), panning_points=(), volume_count=None,
               panning_count=None, volume_sustain=0, volume_loop=(0, 0), panning_sustain=0,
               panning_loop=(0, 0), volume_type=0, panning_type=0, vibrato=(0, 0, 0, 0),
               fadeout=0, sample_count=None):
    """An instrument header padded to header_size, then its sample headers, then their data.
    Without samples the header ends after the sample count (29 bytes) unless header_size asks
    for more."""
    count = len(samples) if sample_count is None else sample_count
    if not samples and count == 0:
        size = EMPTY_INSTRUMENT_HEADER_SIZE if header_size is None else header_size
        head = struct.pack("<I22sBH", size, name, 0, 0)
        return head.ljust(size, b"\0")
    size = INSTRUMENT_HEADER_SIZE if header_size is None else header_size
    head = struct.pack("<I22sBHI", size, name, 0, count, sample_header_size)
    head += sample_map.ljust(SAMPLE_MAP_NOTES, b"\0")
    head += _points(volume_points) + _points(panning_points)
    counts = (len(volume_points) if volume_count is None else volume_count,
              len(panning_points) if panning_count is None else panning_count)
    head += struct.pack("<14BH", *counts, volume_sustain, *volume_loop, panning_sustain,
                        *panning_loop, volume_type, panning_type, *vibrato, fadeout)
    head = head.ljust(size, b"\0")
    headers = b"".join(h[:sample_header_size] for h, _ in samples)
    return head + headers + b"".join(d for _, d in samples)


def deltas8(values):
    """8-bit sample data as stored: the differences of the values (-128..127)."""
    data, previous = bytearray(), 0
    for value in values:
        data.append((value - previous) & 0xFF)
        previous = value
    return bytes(data)


def deltas16(values):
    """16-bit sample data as stored: the differences of the values, little-endian."""
    data, previous = bytearray(), 0
    for value in values:
        data += struct.pack("<H", (value - previous) & 0xFFFF)
        previous = value
    return bytes(data)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)
