#!/usr/bin/env python3
"""xwd_to_png.py XWD PNG [RRGGBB]: a 24-bit Xvfb screen (its -fbdir file, XWD format) as a PNG.

The screen as the user sees it, WebKit's own drawing included. With a colour, the exit status
says whether at least 1000 pixels of the screen have exactly that colour (0: yes, 1: no)."""
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
fields = struct.unpack(">25I", data[:100])
header_size, width, height, bytes_per_line, colours = fields[0], fields[4], fields[5], fields[12], fields[19]
start = header_size + colours * 12
rows = []
for y in range(height):
    row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
    rgb = bytearray(width * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]  # stored as B, G, R, unused
    rows.append(b"\x00" + bytes(rgb))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


with open(sys.argv[2], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
              chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))
if len(sys.argv) > 3:
    colour = bytes.fromhex(sys.argv[3])
    found = sum(row[1:].count(colour) for row in rows)  # approximate: byte-aligned matches only
    sys.exit(0 if found >= 1000 else 1)
