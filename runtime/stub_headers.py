#!/usr/bin/env python3
"""Packs the linked patch program's headers into one file block instead of two.

The linker puts a small DOS program between the DOS header and the PE header. With it the
headers of a program with four sections take a few bytes more than one 512-byte file block,
so the first section starts at 1024. Windows reads only the DOS header's signature and the
PE header's offset, so the PE header and the section table move up to right after the DOS
header, the headers fit one block, and every section starts one block earlier in the file.
Addresses in memory do not change; only the sections' file offsets, the headers' size and
the checksum do.
"""
import struct
import sys

DOS_HEADER = 0x40
PE_OFFSET_FIELD = 0x3C
OPTIONAL_HEADER = 24          # after the PE signature and the file header
FILE_ALIGNMENT_FIELD = 36     # in the optional header
SIZE_OF_HEADERS_FIELD = 60
CHECKSUM_FIELD = 64
DATA_DIRECTORIES = 96
SECURITY_DIRECTORY = 4        # directory entries that point at file offsets
DEBUG_DIRECTORY = 6
SYMBOL_TABLE_FIELD = 12       # in the file header, a file offset
SECTION_ENTRY = 40
RAW_DATA_FIELD = 20           # in a section entry


def checksum(image, field):
    """The PE checksum: 16-bit words summed with end-around carry, plus the file's length."""
    padded = image + bytes(len(image) % 2)
    total = 0
    for at in range(0, len(padded), 2):
        if field <= at < field + 4:
            continue
        total += padded[at] | padded[at + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def pack(image):
    pe = struct.unpack_from("<I", image, PE_OFFSET_FIELD)[0]
    sections, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + OPTIONAL_HEADER
    alignment, = struct.unpack_from("<I", image, optional + FILE_ALIGNMENT_FIELD)
    headers, = struct.unpack_from("<I", image, optional + SIZE_OF_HEADERS_FIELD)
    end = optional + optional_size + SECTION_ENTRY * sections
    packed = -(-(DOS_HEADER + end - pe) // alignment) * alignment
    if pe <= DOS_HEADER or packed >= headers:
        return image
    if any(image[end:headers]):
        sys.exit("stub_headers: bytes follow the section table")
    for entry in SECURITY_DIRECTORY, DEBUG_DIRECTORY:
        if struct.unpack_from("<II", image, optional + DATA_DIRECTORIES + 8 * entry) != (0, 0):
            sys.exit("stub_headers: a signed program or one with debug data cannot be repacked")
    if struct.unpack_from("<I", image, pe + 4 + SYMBOL_TABLE_FIELD)[0]:
        sys.exit("stub_headers: a program with a symbol table cannot be repacked")
    moved = headers - packed
    out = bytearray(image[:DOS_HEADER] + image[pe:end])
    out += bytes(packed - len(out))
    out += image[headers:]
    struct.pack_into("<I", out, PE_OFFSET_FIELD, DOS_HEADER)
    optional = DOS_HEADER + OPTIONAL_HEADER
    struct.pack_into("<I", out, optional + SIZE_OF_HEADERS_FIELD, packed)
    table = optional + optional_size
    for i in range(sections):
        field = table + SECTION_ENTRY * i + RAW_DATA_FIELD
        raw, = struct.unpack_from("<I", out, field)
        if raw:
            struct.pack_into("<I", out, field, raw - moved)
    struct.pack_into("<I", out, optional + CHECKSUM_FIELD, checksum(out, optional + CHECKSUM_FIELD))
    return bytes(out)


def main(path):
    with open(path, "rb") as program:
        image = program.read()
    packed = pack(image)
    if packed != image:
        with open(path, "wb") as program:
            program.write(packed)


if __name__ == "__main__":
    main(sys.argv[1])
