#!/usr/bin/env python3
"""Writes the six stand-in target images into this folder.

The stand-ins have the lengths and 8-byte headers of the real phone programs
(load address, then the number of bytes after the header, both big-endian),
a short text saying what they are, and a body of pseudo-random bytes. They
only drive the phone simulator; they are not programs for the phone.

The output is the same on every run, so the committed files can be checked
with:  python3 make_standins.py --check
"""

import os
import re
import struct
import sys

def read_table(path):
    """(file name, total length, load address or None) of each image, from
    the build's one table in target_images.cmake."""
    images = []
    with open(path) as f:
        for symbol, name, length, address in re.findall(
            r'"(\w+)\|([\w.]+)\|(\d+)\|([0-9A-Fa-f]+|-)"', f.read()
        ):
            images.append((name, int(length), None if address == "-" else int(address, 16)))
    if len(images) != 6:
        raise SystemExit("%s: expected six images, found %d" % (path, len(images)))
    return images


def xorshift32(seed):
    state = seed or 0x9E3779B9
    while True:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state


def seed_of(name):
    # FNV-1a of the file name: every image gets its own byte stream.
    h = 0x811C9DC5
    for b in name.encode("ascii"):
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def build(name, length, load_address):
    out = bytearray()
    if load_address is not None:
        out += struct.pack(">II", load_address, length - 8)
    out += ("QNV stand-in %s: simulator only, not a phone program\0" % name).encode("ascii")
    rng = xorshift32(seed_of(name))
    while len(out) < length:
        out += struct.pack("<I", next(rng))
    return bytes(out[:length])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    check = "--check" in sys.argv[1:]
    ok = True
    for name, length, load_address in read_table(os.path.join(here, "target_images.cmake")):
        data = build(name, length, load_address)
        path = os.path.join(here, name)
        if check:
            with open(path, "rb") as f:
                if f.read() != data:
                    print("%s differs from its generated form" % name)
                    ok = False
        else:
            with open(path, "wb") as f:
                f.write(data)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
