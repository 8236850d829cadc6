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
import struct
import sys

# file name, total length, load address (None: the image has no header)
IMAGES = [
    ("usb_flash_loader.img", 387644, 0x06200000),
    ("nor_driver.img", 8512, 0x08400800),
    ("nand_driver.img", 333116, 0x06100000),
    ("preboot.img", 2056, 0x08400800),
    ("bootloader.img", 54292, None),
    ("speed_stage.img", 7076, 0x08400800),
]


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
    for name, length, load_address in IMAGES:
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
