#!/usr/bin/env python3
"""Gives the linked stub the shape a finished patch needs.

A finished patch is the stub followed by the IPS data, found by the first occurrence of the
patch marker (four zero bytes and "PATCH"). So the stub must end in four zero bytes (they are
added when the image does not end in them) and must not hold the marker anywhere.
"""
import sys

MARKER = bytes(4) + b"PATCH"


def main(path):
    with open(path, "rb") as stub:
        data = stub.read()
    at = data.find(MARKER)
    if at >= 0:
        sys.exit("%s: the patch marker occurs at byte %d" % (path, at))
    if data[-4:] != bytes(4):
        with open(path, "ab") as stub:
            stub.write(bytes(4))
        # The padding must not complete a marker with the bytes before it.
        if (data + bytes(4)).find(MARKER) >= 0:
            sys.exit("%s: padding would make a patch marker" % path)


if __name__ == "__main__":
    main(sys.argv[1])
