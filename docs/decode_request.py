#!/usr/bin/env python3
"""Reads one DataRequest as the Resource service receives it (the protobuf bytes of the
call) and decodes its two payloads, as docs/receiving.md describes them. Needs nothing
but Python 3. Usage: decode_request.py REQUEST [OUT]
Prints the fields that came. OUT gets, for the 512 x 424 pixels row after row from the
top: the depth in millimetres (uint16, little-endian), then the two flow bytes of each
pixel (x, y)."""
import struct
import sys

WIDTH, HEIGHT = 512, 424
NAMES = {1: "name", 2: "depthHighData", 3: "depthLowData", 4: "velocityData",
         5: "positionX", 6: "positionY", 7: "positionZ", 8: "rotationX", 9: "rotationY",
         10: "rotationZ", 11: "clipSizeX", 12: "clipSizeY", 13: "clipSizeZ", 14: "information"}


def varint(data, i):
    value, shift = 0, 0
    while True:
        value, shift, i = value | (data[i] & 0x7F) << shift, shift + 7, i + 1
        if data[i - 1] < 0x80:
            return value, i


def fields(data):
    """The request's fields by number. A field at zero or empty is not sent (proto3)."""
    out, i = {}, 0
    while i < len(data):
        key, i = varint(data, i)
        if key & 7 == 2:    # string or bytes: a length, then the bytes
            size, i = varint(data, i)
            out[key >> 3], i = data[i:i + size], i + size
        elif key & 7 == 5:  # float: four bytes, little-endian
            out[key >> 3], i = struct.unpack_from("<f", data, i)[0], i + 4
        else:
            raise ValueError("wire type %d is not in this schema" % (key & 7))
    return out


def bc4(block):
    """The 16 bytes of one 8-byte BC4 block; value i is texel (i % 4, i // 4)."""
    r0, r1 = block[0], block[1]
    if r0 > r1:  # six values between the end points, each rounded to the nearest
        palette = [r0, r1] + [((8 - k) * r0 + (k - 1) * r1 + 3) // 7 for k in range(2, 8)]
    else:        # four between them, then 0 and 255
        palette = [r0, r1] + [((6 - k) * r0 + (k - 1) * r1 + 2) // 5 for k in range(2, 6)] + [0, 255]
    codes = int.from_bytes(block[2:8], "little")  # 3 bits a texel, texel 0 lowest
    return [palette[codes >> 3 * i & 7] for i in range(16)]


def bc5(payload):
    """The two channels of a BC5 stream. Blocks of 4 x 4 texels, 16 bytes each (the red
    channel's BC4 block, then the green one's), 128 to a row, rows from the top."""
    red, green = bytearray(WIDTH * HEIGHT), bytearray(WIDTH * HEIGHT)
    for b in range(len(payload) // 16):
        x0, y0 = 4 * (b % (WIDTH // 4)), 4 * (b // (WIDTH // 4))
        r, g = bc4(payload[16 * b:16 * b + 8]), bc4(payload[16 * b + 8:16 * b + 16])
        for i in range(16):
            p = (y0 + i // 4) * WIDTH + x0 + i % 4
            red[p], green[p] = r[i], g[i]
    return red, green


if __name__ == "__main__":
    request = fields(open(sys.argv[1], "rb").read())
    for number, value in sorted(request.items()):
        shown = "%g" % value if isinstance(value, float) else \
            value.decode() if number in (1, 14) else "%d bytes" % len(value)
        print(number, NAMES.get(number, "?") + ":", shown)
    low, high = bc5(request.get(2, b""))
    depth = [h << 8 | l for l, h in zip(low, high)]  # millimetres; 0: no depth
    flow_x, flow_y = bc5(request.get(4, b""))        # byte - 128: the flow in whole pixels
    if len(sys.argv) > 2:
        with open(sys.argv[2], "wb") as out:
            out.write(struct.pack("<%dH" % len(depth), *depth))
            out.write(bytes(v for xy in zip(flow_x, flow_y) for v in xy))
