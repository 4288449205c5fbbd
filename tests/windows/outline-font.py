#!/usr/bin/env python3
# outline-font.py <font.ttf|.ttc> <copy>: a copy of the font without its
# embedded bitmaps (EBDT, EBLC, EBSC) and its grid-fitting table (gasp).
# Wine draws a CJK font's small sizes from those bitmaps, or without
# anti-aliasing where gasp says so, and both lose strokes; Linux's
# fontconfig turns them off, Wine has no such setting. The tables' data stay
# in the file, unnamed; every face of a collection loses its records.
import struct
import sys

DROPPED = {b"EBDT", b"EBLC", b"EBSC", b"gasp"}


def drop_tables(data, offset):
    count = struct.unpack_from(">H", data, offset + 4)[0]
    records = [bytes(data[offset + 12 + 16 * i : offset + 28 + 16 * i]) for i in range(count)]
    kept = [r for r in records if r[:4] not in DROPPED]
    n = len(kept)
    selector = n.bit_length() - 1
    search = (1 << selector) * 16
    struct.pack_into(">HHHH", data, offset + 4, n, search, selector, n * 16 - search)
    for i, record in enumerate(kept + [b"\0" * 16] * (count - n)):
        data[offset + 12 + 16 * i : offset + 28 + 16 * i] = record


def main():
    source, copy = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        data = bytearray(f.read())
    if data[:4] == b"ttcf":
        faces = struct.unpack_from(">I", data, 8)[0]
        for i in range(faces):
            drop_tables(data, struct.unpack_from(">I", data, 12 + 4 * i)[0])
    else:
        drop_tables(data, 0)
    with open(copy, "wb") as f:
        f.write(data)


main()
