#!/usr/bin/env python3
"""Gives the linked stub the shape a finished patch needs.

A finished patch is the stub followed by the IPS or IPS32 data, found by the first occurrence
of a patch marker (four zero bytes and "PATCH" or "IPS32"). So the stub must end in four zero
bytes (they are added when the image does not end in them) and must hold neither marker.
"""
import sys

MARKERS = (bytes(4) + b"PATCH", bytes(4) + b"IPS32")


def main(path):
    with open(path, "rb") as stub:
        data = stub.read()
    for marker in MARKERS:
        at = data.find(marker)
        if at >= 0:
            sys.exit("%s: the patch marker %r occurs at byte %d" % (path, marker[4:], at))
    if data[-4:] != bytes(4):
        with open(path, "ab") as stub:
            stub.write(bytes(4))
        # The padding must not complete a marker with the bytes before it.
        if any((data + bytes(4)).find(marker) >= 0 for marker in MARKERS):
            sys.exit("%s: padding would make a patch marker" % path)


if __name__ == "__main__":
    main(sys.argv[1])
