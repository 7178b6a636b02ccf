#!/usr/bin/env python3
"""Writes the small module that the Windows loader tests carry as an RCDATA resource:
2 channels, one pattern with one note, one instrument with a 4-frame forward-looped sample."""
import struct
import sys

name = b"resource song".ljust(20, b"\0")
head = b"Extended Module: " + name + b"\x1a" + b" " * 20
head += struct.pack("<HIHHHHHHHH", 0x104, 276, 1, 0, 2, 1, 1, 1, 6, 125) + bytes(256)
pattern = struct.pack("<IBHH", 9, 0, 1, 4) + bytes([0x83, 49, 1, 0x80])
sample = struct.pack("<IIIBbBBbB", 4, 1, 2, 64, 0, 1, 128, 0, 0) + b"s" * 22
instrument = struct.pack("<I22sBHI", 263, b"i", 0, 1, 40) + bytes(208) + bytes(263 - 241)
instrument += sample + bytes([1, 2, 3, 4])
with open(sys.argv[1], "wb") as out:
    out.write(head + pattern + instrument)
