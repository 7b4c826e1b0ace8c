"""Damaged pictures that claim 4091 x 32767 pixels, written into the folder
given: their data fails or stops after a few percent of the rows.

  png-random-data.png   16-bit RGBA; one IDAT: a zlib header and random bytes
                        (as many as the rows need at deflate's best ratio)
  png-rows-stop.png     16-bit RGBA; the data makes the first 3% of the rows
                        and stops
  tiff-strips-stop.tif  8-bit grey, deflate, strips of 64 rows; the data of
                        every strip after the 16th is cut in half
"""
import random
import struct
import sys
import zlib

WIDTH, HEIGHT = 4091, 32767
folder = sys.argv[1]
rng = random.Random(11)


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png(depth, colour_type, data):
    header = struct.pack('>IIBBBBB', WIDTH, HEIGHT, depth, colour_type, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + png_chunk(b'IDAT', data) +
            png_chunk(b'IEND', b''))


row_bytes = WIDTH * 8  # 16-bit RGBA
needed = (WIDTH * HEIGHT * 8) // 1032 + 1024
with open(f'{folder}/png-random-data.png', 'wb') as out:
    out.write(png(16, 6, b'\x78\x9c' + rng.randbytes(needed)))

stream = zlib.compressobj(9)
data = b''
rows = 0
while len(data) < needed:
    data += stream.compress(b'\x00' + rng.randbytes(row_bytes))
    rows += 1
data += stream.compress(b'\x00' * (row_bytes + 1) * (HEIGHT * 3 // 100 - rows))
data += stream.flush(zlib.Z_SYNC_FLUSH)
with open(f'{folder}/png-rows-stop.png', 'wb') as out:
    out.write(png(16, 6, data))

STRIP_ROWS = 64
strips = []
for s in range((HEIGHT + STRIP_ROWS - 1) // STRIP_ROWS):
    rows = min(STRIP_ROWS, HEIGHT - s * STRIP_ROWS)
    strip = zlib.compress(rng.randbytes(WIDTH) + b'\x00' * (WIDTH * (rows - 1)), 9)
    strips.append(strip if s < 16 else strip[:len(strip) // 2])
fields = [(256, 4, 1, WIDTH), (257, 4, 1, HEIGHT), (258, 3, 1, 8), (259, 3, 1, 8), (262, 3, 1, 1),
          (273, 4, len(strips), 0), (277, 3, 1, 1), (278, 4, 1, STRIP_ROWS), (279, 4, len(strips), 0)]
arrays_at = 8 + 2 + 12 * len(fields) + 4
offsets, at = [], arrays_at + 8 * len(strips)
for strip in strips:
    offsets.append(at)
    at += len(strip)
tiff = b'II*\x00' + struct.pack('<IH', 8, len(fields))
for tag, kind, count, value in fields:
    if tag == 273:
        value = arrays_at
    elif tag == 279:
        value = arrays_at + 4 * len(strips)
    tiff += struct.pack('<HHI', tag, kind, count)
    tiff += struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
tiff += struct.pack('<I', 0)
tiff += struct.pack(f'<{len(strips)}I', *offsets) + struct.pack(f'<{len(strips)}I', *map(len, strips))
with open(f'{folder}/tiff-strips-stop.tif', 'wb') as out:
    out.write(tiff + b''.join(strips))
