#!/usr/bin/env python3
"""Writes the hostile files kept as regression cases, one per fault class,
under fuzz/regressions/<target>/. Each must be refused by the program in well
under two seconds and a few hundred megabytes. Run from anywhere:
    python3 fuzz/make_regressions.py
"""
import gzip
import zlib
import os
import random
import struct
import subprocess
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "regressions")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def rect(top, left, bottom, right):
    return struct.pack(">hhhh", top, left, bottom, right)


def picture(frame, drawn, rows):
    """A version 2 picture with one DirectBitsRect of 32-bit pixels, PackBits
    rows (packType 4); frame and drawn are (top, left, bottom, right); rows is
    the row data as stored (counts included)."""
    t, l, b, r = drawn
    width = r - l
    row_bytes = 4 * width
    v = struct.pack(">H", 0) + rect(*frame)
    v += struct.pack(">HHH", 0x0011, 0x02FF, 0x0C00)
    v += struct.pack(">hHII", -2, 0, 0x00480000, 0x00480000) + rect(*frame) + struct.pack(">I", 0)
    v += struct.pack(">H", 0x009A) + struct.pack(">I", 0x000000FF)
    v += struct.pack(">H", 0x8000 | row_bytes) + rect(0, 0, b - t, width)
    v += struct.pack(">HHI", 0, 4, 0) + struct.pack(">II", 0x00480000, 0x00480000)
    v += struct.pack(">HHHH", 16, 32, 3, 8) + struct.pack(">III", 0, 0, 0)
    v += rect(0, 0, b - t, width) + rect(*drawn) + struct.pack(">H", 0x0040)
    v += rows
    if len(v) % 2:
        v += b"\0"
    return v + struct.pack(">H", 0x00FF)


def pict_file(pic):
    return bytes(512) + pic


def made_by_ffmpeg(name, arguments):
    """The bytes of a file the ffmpeg program writes from arguments (its
    input and encoding options) with no time stamps or version marks."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, name)
        subprocess.run(["ffmpeg", "-v", "error", "-y"] + arguments + ["-fflags", "+bitexact", "-flags:v", "+bitexact",
                        "-map_metadata", "-1", out], check=True)
        with open(out, "rb") as f:
            return bytearray(f.read())


def empty_rows(height, width):
    """Rows of a zero count: each takes only its count (two bytes when the
    row length is above 250)."""
    return (b"\0\0" if 4 * width > 250 else b"\0") * height


# pict: a drawn rect of 4095 × 16400 in 16400 two-byte empty rows (33 KB)
# lets a 32767 × 32767 frame (4.29 GB) pass a one-byte-a-row check. The rows
# cannot fill the rect: refused before the frame is allocated.
huge = picture((0, 0, 32767, 32767), (0, 0, 16400, 4095), empty_rows(16400, 4095))
write("pict", "frame-beyond-its-rows.pict", pict_file(huge))

# calibration: the same picture offered as a dark or flat frame.
write("calibration", "frame-beyond-its-rows.pict", pict_file(huge))

# picture: a 1.5 KB picture whose frame (0, -30000, 10, 100) has a small
# right edge but gives a 30100-wide document: the width warning must come
# from the width the document takes. It draws 10 rows of 1900 grey pixels at
# the frame's right end (a sixteenth of the frame, as the decoder requires);
# each row's 5700 component bytes are 44 runs of 128 and one of 68.
packed = bytes([257 - 128, 0x80]) * 44 + bytes([257 - 68, 0x80])
wide_rows = (struct.pack(">H", len(packed)) + packed) * 10
write("picture", "frame-left-of-origin.pict",
      pict_file(picture((0, -30000, 10, 100), (0, -1800, 10, 100), wide_rows)))

# workspace: a picture-mode workspace of 1 × 1 clips whose dark frame says
# 4095 × 32767 (int16 sides) and holds a picture of that frame with 2048
# drawn rows of no data: the block's length cannot fill it, so nothing of
# that size is allocated.
block = picture((0, 0, 32767, 4095), (0, 0, 2048, 4095), empty_rows(2048, 4095))
header = struct.pack("<i", -1) + b"\1" + struct.pack("<iiii", 0, 1, 1, 0) + b"\1\0" + struct.pack("<ii", 256, 0)
assert len(header) == 31
workspace = header + b"\0" + struct.pack("<hh", 4095, 32767) + struct.pack("<i", len(block)) + block
write("workspace", "dark-frame-beyond-its-block.vws", workspace)

# fits: a gzip file whose header declares 32767 × 32767 16-bit values
# (2 GB) over a stream of a few hundred bytes: refused from the header,
# before anything is inflated.
cards = [
    "SIMPLE  =                    T",
    "BITPIX  =                   16",
    "NAXIS   =                    2",
    "NAXIS1  =                32767",
    "NAXIS2  =                32767",
    "END",
]
fits_header = b"".join(c.ljust(80).encode() for c in cards).ljust(2880, b" ")
write("fits", "gzip-declares-2gb.fits.gz", gzip.compress(fits_header + bytes(2880 * 4), mtime=0))

# picture: a 35-byte GIF whose logical screen is 11621 × 14081 and whose one
# image is a single pixel. The size the probe reports is the size decoded,
# and the decoder may allocate no more than that size needs.
gif = b"GIF89a" + struct.pack("<HHBBB", 11621, 14081, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0)
gif += bytes([2, 2, 0x44, 0x01, 0]) + b"\x3b"  # LZW: clear, index 0, end in 3-bit codes
for target in ("picture", "movie"):
    write(target, "huge-logical-screen.gif", gif)

# calibration: a 712-byte SGI picture (a format left to FFmpeg) whose header
# claims 16000 × 16000 RGB pixels over 200 bytes of data. Found by fuzzing
# the dark and flat frame files: FFmpeg allocated its frame while probing
# (768 MB) and the decode its own and the target image (1.7 GB, 4 s), to
# fail on the missing rows. A still picture may hold at most 1024 pixels for
# each byte of its file: refused before the decoder allocates anything.
sgi = struct.pack(">HBBHHHHII", 474, 0, 1, 3, 16000, 16000, 3, 0, 255)
write("calibration", "sgi-claims-more-than-its-file.sgi", sgi.ljust(712, b"\0"))

# calibration: an 8 x 8 grey JPEG (made by ffmpeg) whose frame header then
# claims 14656 x 12289. Found by fuzzing the dark and flat frame files: its
# end marker is present, so libjpeg made up the missing rows of a 720 MB
# picture (1.4 GB and 3 s in all). A JPEG holds at most 512 pixels a byte of
# its file (a bit of Huffman code for each block of each component): one
# claiming more than 1024 is taken for cut short, before anything is decoded.
jpeg = made_by_ffmpeg("grey.jpg", ["-f", "lavfi", "-i", "color=gray:size=8x8", "-frames:v", "1", "-pix_fmt", "gray"])
frame_header = jpeg.index(b"\xff\xc0")
jpeg[frame_header + 5:frame_header + 9] = struct.pack(">HH", 12289, 14656)
write("calibration", "jpeg-claims-more-than-its-file.jpg", bytes(jpeg))

# picture and calibration: a 26-byte GIF whose logical screen is 11621 x
# 14081 and whose first image (11621 x 1000 at row 28890) has no data at
# all. Qt's size, taken from the first image where the screen is more than
# ten times its height, is 11621 x 29890; its decoder keeps the screen and
# allocated and cleared 654 MB of it before finding no data. The probe and
# the decode both refuse it from its header and its data's length.
gif = b"GIF89a" + struct.pack("<HHBBB", 11621, 14081, 0, 0, 0)
gif += b"\x2c" + struct.pack("<HHHHB", 0, 28890, 11621, 1000, 0)
gif += bytes([2, 0]) + b"\x3b"  # LZW code size, no data sub-block, trailer
assert len(gif) == 26
for target in ("picture", "calibration", "movie"):
    write(target, "screen-without-image-data.gif", gif)
# picture and calibration: a screen of 4091 x 32767 (as wide as the width
# rule lets through) over a first image of 4091 x 3277, which Qt's size
# believes, again with no data: sized alike by the probe and the decoder,
# it is refused for its data's length alone.
gif = b"GIF89a" + struct.pack("<HHBBB", 4091, 32767, 0, 0, 0)
gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, 4091, 3277, 0) + bytes([2, 0]) + b"\x3b"
for target in ("picture", "calibration", "movie"):
    write(target, "tall-screen-without-image-data.gif", gif)
# movie: the three GIFs above opened as movies (by Open Movie, or by a name
# ending in "mov"). FFmpeg's GIF decoder allocates the logical screen from
# the header, so they cost 1267, 641 and 528 MB there. A movie stream of a
# picture codec may have no more pixels than its file's bytes could fill:
# refused before anything is decoded.

# pict, picture, calibration and workspace: a 397 KB picture whose frame is
# 4095 x 32767 and whose drawn rect is 4095 x 2048 (within the sixteenfold
# rule), followed by zeros as long as its rows can be at their shortest:
# every row's count is zero, so not one row unpacks. It cost 518 MB (the
# frame allocated and erased) before the first row was refused; the rows are
# now checked before any frame larger than them exists, and the probe
# checks them too, so the import never makes a clip of that frame.
zero_rows = bytes(2048 * (2 + 2 * ((3 * 4095 + 127) // 128)))
zeros = picture((0, 0, 32767, 4095), (0, 0, 2048, 4095), zero_rows)
for target in ("pict", "calibration"):
    write(target, "frame-over-rows-of-zeros.pict", pict_file(zeros))
# picture: the same at 4091 wide, which the width rule lets through to a
# clip of the probed frame.
narrow_rows = bytes(2048 * (2 + 2 * ((3 * 4091 + 127) // 128)))
narrow = picture((0, 0, 32767, 4091), (0, 0, 2048, 4091), narrow_rows)
write("picture", "frame-over-rows-of-zeros.pict", pict_file(narrow))
workspace = header + b"\0" + struct.pack("<hh", 4095, 32767) + struct.pack("<i", len(zeros)) + zeros
write("workspace", "dark-frame-over-rows-of-zeros.vws", workspace)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# movie: a 127-byte APNG whose canvas is 16000 x 16000 RGBA and whose one
# frame's data is 64 zeros deflated; and a 91-byte icon holding a PNG of the
# same header. FFmpeg's PNG decoders allocated the 1 GB canvas from the
# header (994 MB, 1 and 2 s), to fail on the missing rows.
side = 16000
ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
idat = png_chunk(b"IDAT", zlib.compress(bytes(64)))
signature = b"\x89PNG\r\n\x1a\n"
apng = signature + ihdr + png_chunk(b"acTL", struct.pack(">II", 2, 0))
apng += png_chunk(b"fcTL", struct.pack(">IIIIIHHBB", 0, side, side, 0, 0, 1, 25, 0, 0)) + idat
apng += png_chunk(b"IEND", b"")
write("movie", "canvas-beyond-its-data.apng", apng)
icon_png = signature + ihdr + idat + png_chunk(b"IEND", b"")
icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(icon_png), 22) + icon_png
write("movie", "icon-png-beyond-its-data.ico", icon)


def plain_png(width, height, colour_type, data):
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    return signature + ihdr + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")


# picture, calibration and movie: 69-byte PNGs whose data is 64 zeros
# deflated, under headers of 16000 x 16000 RGBA, 11621 x 14081 grey and
# 4091 x 32767 grey (as wide as the width rule lets through). Qt's reader
# made the picture from the header before finding the data short (1012 and
# 660 MB as a dark or flat frame; 542 MB as a picture, for the clip of the
# probed size). Deflate makes at most 1032 bytes of each byte, so data that
# cannot fill the header's rows is refused by the probe and the decode alike.
short_pngs = {
    "rgba-png-beyond-its-data.png": plain_png(16000, 16000, 6, zlib.compress(bytes(64))),
    "grey-png-beyond-its-data.png": plain_png(11621, 14081, 0, zlib.compress(bytes(64))),
    "tall-png-beyond-its-data.png": plain_png(4091, 32767, 0, zlib.compress(bytes(64))),
}
for name, data in short_pngs.items():
    for target in ("picture", "calibration", "movie"):
        write(target, name, data)

# calibration and picture: a 248 KB PNG of 16000 x 16000 grey with as much
# data as deflate's best ratio needs for its rows, but data that does not
# inflate (a block of a type deflate does not have). As a dark or flat frame
# of another size its 1 GB picture was made before Qt read a row (1016 MB,
# 2.9 s); it is now made only once the picture has decoded.
undecodable = b"\x78\x01\x07" + b"\x5a" * (16000 * 16001 // 1032 + 1)
for target in ("calibration", "picture"):
    write(target, "png-data-that-does-not-inflate.png", plain_png(16000, 16000, 0, undecodable))

# picture and calibration: a 70-byte BMP of 4091 x 32767 24-bit rows with 16
# bytes of them. The decode found it cut short, but the probe did not, so
# the import made a 536 MB clip of its size first; the probe now refuses
# what the decode finds cut short.
bmp_rows = bytes(16)
bmp = b"BM" + struct.pack("<IHHI", 54 + len(bmp_rows), 0, 0, 54)
bmp += struct.pack("<IiiHHIIiiII", 40, 4091, 32767, 1, 24, 0, len(bmp_rows), 2835, 2835, 0, 0) + bmp_rows
for target in ("picture", "calibration"):
    write(target, "bmp-rows-beyond-its-file.bmp", bmp)

# movie, picture and calibration: flat black frames of real video codecs,
# which code them in a few bytes: one 16000 x 16000 FFV1 frame in Matroska
# (62 KB) and one 8000 x 8000 MPEG-4 frame in AVI (693 KB). Opened as movies
# they cost 1734 MB and 4.9 s, and 557 MB, decoding the frame (FFmpeg's
# stream information already decodes one). The movie route now puts the
# stream's declared size to the width rule of the pictures first; its
# warning declined, nothing is decoded.
with tempfile.TemporaryDirectory() as scratch:
    for name, side, codec in (("flat-16000-ffv1.mkv", 16000, ["-c:v", "ffv1"]),
                              ("flat-8000-mpeg4.avi", 8000, ["-c:v", "mpeg4"])):
        movie = os.path.join(scratch, name)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=black:size=%dx%d" % (side, side),
                        "-frames:v", "1"] + codec + ["-fflags", "+bitexact", "-flags:v", "+bitexact",
                                                     "-map_metadata", "-1", movie], check=True)
        with open(movie, "rb") as f:
            data = f.read()
        for target in ("movie", "picture", "calibration"):
            write(target, name, data)


def tiff(width, height, compression, data, samples=1, rows=None, counts=None, tile=None, big=False):
    """A little-endian TIFF (a big TIFF if big) of one directory of 8-bit
    samples in strips of rows (by default one strip) or in tiles of tile =
    (width, height); data, the strips' or tiles' bytes as stored, follows the
    directory and its arrays. counts are the byte counts the directory
    declares, the strips or tiles lying one after another from data's start
    (by default one of data's length)."""
    counts = counts or [len(data)]
    word = 8 if big else 4
    value = "<Q" if big else "<I"
    entries = [(256, 4, [width]), (257, 4, [height]), (258, 3, [8]), (259, 3, [compression]),
               (262, 3, [1 if samples == 1 else 2]), (277, 3, [samples])]
    if tile:
        entries += [(322, 4, [tile[0]]), (323, 4, [tile[1]])]
        tags = (324, 325)
    else:
        entries += [(278, 4, [rows or height])]
        tags = (273, 279)
    first = 16 if big else 8
    directory = (8 if big else 2) + (len(entries) + 2) * (4 + 2 * word) + word
    arrays_at = first + directory
    array_kind, array_format = (16, "Q") if big else (4, "I")
    array_bytes = 0 if len(counts) == 1 else 2 * len(counts) * struct.calcsize(array_format)
    offsets = [arrays_at + array_bytes]
    for count in counts[:-1]:
        offsets.append(offsets[-1] + count)
    entries += [(tags[0], array_kind, offsets), (tags[1], array_kind, counts)]
    arrays = b""
    fields = b""
    for tag, kind, values in sorted(entries):
        fields += struct.pack("<HH", tag, kind) + struct.pack(value, len(values))
        if len(values) == 1:
            fields += struct.pack("<" + {3: "H", 4: "I", 16: "Q"}[kind], values[0]).ljust(word, b"\0")
        else:
            fields += struct.pack(value, arrays_at + len(arrays))
            arrays += struct.pack("<%d%s" % (len(values), array_format), *values)
    head = b"II" + (struct.pack("<HHHQ", 43, 8, 0, 16) if big else struct.pack("<HI", 42, 8))
    table = struct.pack("<Q" if big else "<H", len(entries)) + fields + struct.pack(value, 0)
    assert len(table) == directory and len(arrays) == array_bytes
    return head + table + arrays + data


# picture and calibration: TIFFs whose strips or tiles cannot fill their
# first directory's sizes. Qt's reader (libtiff's) made the picture from the
# directory before reading a strip, and the import a clip of the probed size:
# 4091 x 32767 grey as stored in 512 strips of 64 rows, the file ending 1 KB
# into the first (542 MB as a picture); 16000 x 16000 RGB in one strip of 64
# zeros deflated (764 MB as a dark or flat frame, libtiff's buffer for the
# strip) and the same in PackBits (764 MB); 4091 x 32767 grey in one deflated
# strip alike, and in 2048 tiles of 256 x 256 of a big TIFF, four of them
# holding 64 zeros deflated and the others empty (542 MB and 1.5 s each as a
# picture). Strips and tiles decode to at most their coding's best ratio (as
# stored 1, PackBits 128, deflate 1032, LZW 4096 bytes a byte), so a
# directory asking for more than the data present can give is refused by the
# probe and the decode alike. FFmpeg does not open a TIFF as a movie.
deflated = zlib.compress(bytes(64))
stored_counts = [4091 * 64] * 511 + [4091 * (32767 - 64 * 511)]
short_tiffs = {
    "tiff-strips-beyond-its-file.tif": tiff(4091, 32767, 1, bytes(1024), rows=64, counts=stored_counts),
    "deflate-tiff-beyond-its-data.tif": tiff(16000, 16000, 8, deflated, samples=3),
    "packbits-tiff-beyond-its-data.tif": tiff(16000, 16000, 32773, bytes([257 - 128, 0]) * 32, samples=3),
    "tiled-big-tiff-beyond-its-data.tif": tiff(4091, 32767, 8, deflated * 4, tile=(256, 256),
                                               counts=[len(deflated)] * 4 + [0] * (16 * 128 - 4), big=True),
    "tall-deflate-tiff-beyond-its-data.tif": tiff(4091, 32767, 8, deflated),
}
for name, data in short_tiffs.items():
    for target in ("picture", "calibration"):
        write(target, name, data)

# picture, calibration and movie: files no movie or still format FFmpeg is
# given holds, which its readers for other formats once took. A 261 KB gzip
# file of 256 MB of zeros: a music demuxer (which reads gzip-compressed
# tunes) inflated it whole while FFmpeg found the streams (572 MB and 1.5 s;
# 917 KB cost 1.8 GB). A FITS header of 12,000 cards of distinct keywords
# over a one-pixel picture: FFmpeg's FITS reader keeps each card in a
# dictionary that searches every earlier one (3 s). Only the demuxers and
# decoders of movies and stills read a file now: both are unreadable.
cards = ["SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    2",
         "NAXIS1  =                    1", "NAXIS2  =                    1"]
cards += ["K%07d= %20d" % (i, i) for i in range(len(cards), 11999)] + ["END"]
many_cards = b"".join(c.ljust(80).encode() for c in cards)
many_cards = many_cards.ljust((len(many_cards) + 2879) // 2880 * 2880, b" ") + bytes(2880)
zeros_gz = gzip.compress(bytes(256 << 20), mtime=0)
for target in ("picture", "calibration", "movie"):
    write(target, "gzip-of-zeros.gz", zeros_gz)
    write(target, "fits-header-of-12000-cards.fits", many_cards)

# picture, calibration and movie: a 713-byte QuickTime movie of one 2 x 2
# grey frame (made by ffmpeg) whose tables then declare 80 million samples
# of 4 bytes each. FFmpeg's demuxer indexed every one of them while it
# opened the file (1.9 GB, 3 s) and it opened as a movie of 80,000,000
# frames. The samples a table declares must fit in the file: refused as
# damaged before the demuxer opens it.
grey_frames = ["-f", "lavfi", "-i", "color=gray:size=2x2", "-c:v", "rawvideo", "-pix_fmt", "gray"]
movie = made_by_ffmpeg("one.mov", grey_frames + ["-frames:v", "1"])
for atom, offset in ((b"stsz", 12), (b"stts", 12), (b"stsc", 16)):
    at = movie.index(atom) + offset
    movie[at:at + 4] = struct.pack(">I", 80000000)
for target in ("picture", "calibration", "movie"):
    write(target, "quicktime-of-80-million-samples.mov", bytes(movie))
# The same frames (two of them) in movie fragments, whose run of samples then
# declares 80 million of the default size: indexed alike while the file
# opened (2.6 GB, 5 s). Each sample of a run has its entry's fields, or at
# least a byte of data, in the file: refused as damaged alike.
movie = made_by_ffmpeg("fragments.mov", grey_frames + ["-frames:v", "2", "-movflags", "frag_keyframe+empty_moov"])
at = movie.index(b"trun") + 8
movie[at:at + 4] = struct.pack(">I", 80000000)
for target in ("picture", "calibration", "movie"):
    write(target, "fragment-of-80-million-samples.mov", bytes(movie))

# picture and calibration: a 122-byte TIFF of 4091 x 32767 grey as stored
# whose directory has no strip byte counts. libtiff made them up and Qt's
# reader the picture (541 MB); strips without counts now run to the end of
# the file at the most, which cannot fill the directory's sizes.
entries = [(256, 4, 4091), (257, 4, 32767), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 110),
           (277, 3, 1), (278, 4, 32767)]
table = struct.pack("<H", len(entries))
for tag, kind, value in entries:
    table += struct.pack("<HHI", tag, kind, 1) + struct.pack("<H" if kind == 3 else "<I", value).ljust(4, b"\0")
uncounted = b"II" + struct.pack("<HI", 42, 8) + table + struct.pack("<I", 0) + bytes(12)
assert len(uncounted) == 122
for target in ("picture", "calibration"):
    write(target, "tiff-strips-without-byte-counts.tif", uncounted)


def jpeg(width, height, scan, restart=0):
    """A baseline grey JPEG of the given frame with the standard luminance
    Huffman tables, scan as its entropy-coded data, and its end marker."""
    def segment(marker, data):
        return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data
    dc = bytes([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]) + bytes(range(12))
    ac = bytes([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]) + bytes.fromhex(
        "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a"
        "3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a929394"
        "95969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8"
        "e9eaf1f2f3f4f5f6f7f8f9fa")
    data = b"\xff\xd8" + segment(0xDB, b"\0" + bytes([1] * 64))
    data += segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    data += segment(0xC4, b"\x00" + dc) + segment(0xC4, b"\x10" + ac)
    if restart:
        data += segment(0xDD, struct.pack(">H", restart))
    return data + segment(0xDA, b"\x01\x01\x00\x00\x3f\x00") + scan + b"\xff\xd9"


# picture and calibration: a 131 KB JPEG of 4091 x 32767 grey whose scan of
# flat blocks (six bits each) is cut short with its end marker put back,
# and a 16.8 KB one of 4091 x 4096 whose scan is restart markers only.
# libjpeg made up the rows the data did not reach and both decoded ok (the
# first in 2.7 s and 1,176 MB). A scan holds at least a bit for each block:
# the probe and the decode refuse both.
write_both = ("picture", "calibration")
for target in write_both:
    write(target, "jpeg-scan-cut-short.jpg", jpeg(4091, 32767, bytes([0x28, 0xA2, 0x8A]) * (131000 // 3)))
    write(target, "jpeg-of-restart-markers.jpg",
          jpeg(4091, 4096, b"".join(bytes([0xFF, 0xD0 + i % 8]) for i in range(8250)), restart=1))

# picture and calibration: a 46-byte WebP whose canvas (VP8X) says 4091 x
# 32767 over a lossless image of 1 x 1. It was probed at the canvas and
# decoded ok at 1 x 1 (541 MB, 2.4 s); a still WebP's canvas must be its
# image's size.
def riff_chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


canvas = riff_chunk(b"VP8X", struct.pack("<I", 0) + (4090).to_bytes(3, "little") + (32766).to_bytes(3, "little"))
webp_body = b"WEBP" + canvas + riff_chunk(b"VP8L", bytes([0x2F, 0, 0, 0, 0, 0x88, 0x88, 0x08]))
for target in write_both:
    write(target, "webp-canvas-beyond-its-image.webp", b"RIFF" + struct.pack("<I", len(webp_body)) + webp_body)

# picture and calibration: 131 KB stills left to FFmpeg that declare 4091 x
# 32767 over data that cannot fill it: an SGI in runs, and PCX, PGM, PPM,
# XBM, XPM and SVG files. Each cost 541 to 564 MB, the clip made at the
# probed size before anything decoded. An SGI or PSD whose samples need more
# than its data could hold (as stored, or 64 a byte in runs) is refused by
# the probe and the decode; the other formats are not read at all.
side = (4091, 32767)
sgi_header = struct.pack(">HBBHHHH", 474, 1, 1, 2, side[0], side[1], 1).ljust(512, b"\0")
pcx_header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, side[0] - 1, side[1] - 1, 72, 72).ljust(65, b"\0")
pcx_header += struct.pack("<BHH", 1, side[0] + 1, 1).ljust(63, b"\0")
stills = {
    "sgi-runs-beyond-its-data.sgi": sgi_header + bytes([0x7F, 0]) * 65400,
    "pcx-beyond-its-data.pcx": pcx_header + bytes([0xFF, 0]) * 65000 + b"\x0c" + bytes(768),
    "pgm-beyond-its-data.pgm": b"P5\n4091 32767\n255\n" + bytes(131000),
    "ppm-beyond-its-data.ppm": b"P6\n4091 32767\n255\n" + bytes(131000),
    "xbm-beyond-its-data.xbm": b"#define v_width 4091\n#define v_height 32767\nstatic char v_bits[] = {\n"
                               + b"0x00," * 26000 + b"};\n",
    "xpm-beyond-its-data.xpm": b"/* XPM */\nstatic char *v[] = {\n\"4091 32767 1 1\",\n\"a c #000000\",\n"
                               + (b"\"" + b"a" * 4091 + b"\",\n") * 32 + b"};\n",
    "svg-beyond-its-data.svg": b"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4091\" height=\"32767\">"
                               + b"<!--" + b" " * 131000 + b"--></svg>\n",
}
for name, data in stills.items():
    for target in write_both:
        write(target, name, data)

# picture and calibration: a 33.7 KB GIF whose screen and one image are
# 4091 x 32767, over 33.5 KB of LZW data. One LZW code stands for at most
# 4096 pixels but is then 12 bits wide, so no data holds more than 2731
# pixels a byte; the 4096 a byte once allowed let Qt's decoder make its
# 536 MB screen and the import its clip (1,045 MB). Refused from the header.
lzw = b"".join(bytes([255]) + bytes([0x5A]) * 255 for i in range(131)) + b"\0"
gif = b"GIF89a" + struct.pack("<HHBBB", 4091, 32767, 0x80, 0, 0) + bytes(6)
gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, 4091, 32767, 0) + b"\x02" + lzw + b"\x3b"
for target in write_both:
    write(target, "gif-screen-beyond-lzw-reach.gif", gif)

# calibration and picture: a 249 KB PNG of 16000 x 16000 grey whose data,
# flat rows deflated at the best ratio, is spoiled halfway. As a dark or
# flat frame its picture was converted whole to 32-bit pixels (1 GB) and
# copied whole into an image of its size (1 GB) before being stretched
# onto the document's frame; it is now stretched from Qt's picture row by
# row, and Qt's picture holds only the rows that decoded.
flat = bytearray(zlib.compress(bytes(16001 * 16000), 9))
flat[len(flat) // 2:len(flat) // 2 + 64] = b"\x5a" * 64
for target in ("calibration", "picture"):
    write(target, "flat-png-spoiled-halfway.png", plain_png(16000, 16000, 0, bytes(flat)))


# Hostile files of the kinds below, on every route each can take, named by
# kind with the extension each route knows it by. Many still cost more than
# the bound where the readers have not been mended yet.
def write_all(targets, name, data):
    for target in targets:
        write(target, name, data)


stills = ("picture", "calibration", "screens")


def tiff_file(entries, data, big=False, data_first=False):
    """A little-endian TIFF (big TIFF if big) of one directory of entries
    (tag, field type, values); values is a list, or a function of where data
    lies. Arrays too long for their entry follow the directory; data follows
    them, or comes first, after the header."""
    formats = {3: "H", 4: "I", 8: "h", 9: "i", 16: "Q", 17: "q"}
    word = 8 if big else 4
    head = 16 if big else 8
    directory = (8 if big else 2) + len(entries) * (4 + 2 * word) + word
    directory_at = head + (len(data) + len(data) % 2 if data_first else 0)
    sizes = [struct.calcsize("<" + formats[kind]) * len(values(0) if callable(values) else values)
             for _, kind, values in entries]
    arrays_bytes = sum(size for size in sizes if size > word)
    data_at = head if data_first else directory_at + directory + arrays_bytes
    fields, arrays = b"", b""
    arrays_at = directory_at + directory
    for (tag, kind, values), size in sorted(zip(entries, sizes)):
        values = values(data_at) if callable(values) else values
        packed = struct.pack("<%d%s" % (len(values), formats[kind]), *values)
        fields += struct.pack("<HH", tag, kind) + struct.pack("<Q" if big else "<I", len(values))
        if size > word:
            fields += struct.pack("<Q" if big else "<I", arrays_at + len(arrays))
            arrays += packed
        else:
            fields += packed.ljust(word, b"\0")
    header = b"II" + (struct.pack("<HHHQ", 43, 8, 0, directory_at) if big else struct.pack("<HI", 42, directory_at))
    table = struct.pack("<Q" if big else "<H", len(entries)) + fields + struct.pack("<Q" if big else "<I", 0)
    if data_first:
        return header + data + bytes(len(data) % 2) + table + arrays
    return header + table + arrays + data


def deflated_zeros(length):
    """A zlib stream of exactly length bytes: as many zeros as fit."""
    low, high = 0, length * 1100
    while low < high:
        mid = (low + high + 1) // 2
        if len(zlib.compress(bytes(mid), 9)) <= length:
            low = mid
        else:
            high = mid - 1
    stream = zlib.compress(bytes(low), 9)
    assert len(stream) == length, (length, len(stream))
    return stream


def rgb_deflate_tiff(width_kind, strip_kind, big=False):
    """4091 x 32767 RGB of 8 bits in one deflated strip of zeros, 206 bytes
    (a big TIFF's directory is longer), the width and the strip's offset and
    byte count of the field types given."""
    room = 206 - 122 - 6
    data = deflated_zeros(room)
    entries = [(256, width_kind, [4091]), (257, 4, [32767]), (258, 3, [8, 8, 8]), (259, 3, [8]), (262, 3, [2]),
               (273, strip_kind, lambda at: [at]), (277, 3, [3]), (278, 4, [32767]),
               (279, strip_kind, [len(data)])]
    return tiff_file(entries, data, big)


tiffs = {
    "tiff-strip-fields-typed-slong.tif": rgb_deflate_tiff(4, 9),
    "tiff-width-typed-sshort.tif": rgb_deflate_tiff(8, 4),
    "big-tiff-strip-fields-typed-slong8.tif": rgb_deflate_tiff(4, 17, big=True),
}
assert len(tiffs["tiff-strip-fields-typed-slong.tif"]) == 206
# 4091 x 32767 grey in 128 deflated strips of 256 rows, every one named at
# the same 4 KB of bytes that do not inflate.
garbage = bytes((i * 151 + 7) % 256 for i in range(4096))
tiffs["tiff-strips-sharing-4kb-of-garbage.tif"] = tiff_file(
    [(256, 4, [4091]), (257, 4, [32767]), (258, 3, [8]), (259, 3, [8]), (262, 3, [1]),
     (273, 4, lambda at: [at] * 128), (277, 3, [1]), (278, 4, [256]), (279, 4, [4096] * 128)], garbage)
# 4091 x 32767 of 1000 samples of 8 bits in separate planes, one LZW strip
# each, all at the data (which comes first) and without byte counts.
tiffs["tiff-1000-planes-without-byte-counts.tif"] = tiff_file(
    [(256, 4, [4091]), (257, 4, [32767]), (258, 3, [8]), (259, 3, [5]), (262, 3, [1]),
     (273, 4, lambda at: [at] * 1000), (277, 3, [1000]), (278, 4, [32767]), (284, 3, [2])],
    bytes(1024), data_first=True)
for name, data in tiffs.items():
    write_all(stills + ("tiff",), name, data)

# QuickTime: a movie of a 2-frame 2 x 2 grey video track and a sound track
# (made by ffmpeg) whose sound's table of sizes then declares 80 million
# samples (of one size); and the 80-million-sample movie above with its
# movie atom compressed (moov/cmov: dcom 'zlib', cmvd).
def atom(kind, data):
    return struct.pack(">I", len(data) + 8) + kind + data


movie = made_by_ffmpeg("sound.mov", ["-f", "lavfi", "-i", "color=gray:size=2x2:rate=5[out0];"
                                     "sine=duration=0.4:sample_rate=150[out1]", "-frames:v", "2",
                                     "-c:v", "rawvideo", "-pix_fmt", "gray", "-c:a", "pcm_u8"])
sound_sizes = movie.index(b"stsz", movie.index(b"soun"))
movie[sound_sizes + 12:sound_sizes + 16] = struct.pack(">I", 80000000)
quicktime_routes = ("picture", "calibration", "movie", "quicktime")
write_all(quicktime_routes, "sound-of-80-million-samples.mov", bytes(movie))


def compress_movie_atom(movie):
    at = movie.index(b"moov") - 4
    length = struct.unpack(">I", movie[at:at + 4])[0]
    moov = bytes(movie[at:at + length])
    cmov = atom(b"cmov", atom(b"dcom", b"zlib") + atom(b"cmvd", struct.pack(">I", len(moov)) + zlib.compress(moov, 9)))
    return bytes(movie[:at]) + atom(b"moov", cmov) + bytes(movie[at + length:])


with open(os.path.join(ROOT, "movie", "quicktime-of-80-million-samples.mov"), "rb") as f:
    write_all(quicktime_routes, "compressed-header-of-80-million-samples.mov", compress_movie_atom(f.read()))

# MP4: the movie atom of a fragmented 8 x 8 Motion JPEG movie (made by
# ffmpeg, with mvex/trex), then 40 fragments (moof/traf/trun) each declaring
# 1,000,000 samples of the default size of 1 byte, then 1 MB of data. And a
# QuickTime movie of 40 video tracks of 1 x 1 grey (ffmpeg's, raw) of
# 1,000,000 one-byte samples each over 1 MB of data. Each fragment and track
# fits in the file; together they declare 40 million samples.
head = made_by_ffmpeg("empty.mp4", ["-f", "lavfi", "-i", "color=gray:size=8x8", "-frames:v", "1", "-c:v", "mjpeg",
                                    "-movflags", "frag_keyframe+empty_moov"])
head = bytes(head[:head.index(b"moof") - 4])
samples, runs = 1000000, 40
moof_length = 8 + 16 + 8 + 20 + 20  # mfhd, traf: tfhd, trun
fragments = b""
for i in range(runs):
    tfhd = atom(b"tfhd", struct.pack(">III", 0x020010, 1, 1))  # base is the moof, default size 1
    data_offset = (runs - i) * moof_length + 8  # from this moof's start to the data
    trun = atom(b"trun", struct.pack(">IIi", 0x000001, samples, data_offset))
    moof = atom(b"moof", atom(b"mfhd", struct.pack(">II", 0, i + 1)) + atom(b"traf", tfhd + trun))
    assert len(moof) == moof_length
    fragments += moof
write_all(("movie", "quicktime"), "fragments-of-40-million-samples.mp4",
          head + fragments + atom(b"mdat", bytes(samples)))


def patch_each(data, kind, offset, value):
    """value (32 bits) at offset in every atom of kind in data."""
    at = data.find(kind)
    while at >= 0:
        data[at + offset:at + offset + 4] = struct.pack(">I", value)
        at = data.find(kind, at + 4)


tracks = made_by_ffmpeg("tracks.mov", ["-f", "lavfi", "-i", "color=gray:size=2x2", "-frames:v", "1", "-vf", "scale=1:1"]
                        + ["-map", "0:v"] * runs + ["-c:v", "rawvideo", "-pix_fmt", "gray"])
# Every track's one sample becomes 1,000,000 of one byte (sizes, times and
# samples a chunk), in one chunk at the start of the new data.
assert tracks[4:8] == b"ftyp"
ftyp = tracks[:struct.unpack(">I", tracks[:4])[0]]
moov = tracks[tracks.index(b"moov") - 4:]
patch_each(moov, b"stsz", 8, 1)  # ffmpeg pads the one-pixel rows to 2 bytes
patch_each(moov, b"stsz", 12, samples)
patch_each(moov, b"stts", 12, samples)
patch_each(moov, b"stsc", 16, samples)
patch_each(moov, b"stco", 12, len(ftyp) + 8)
assert moov.count(b"stsz" + struct.pack(">III", 0, 1, samples)) == runs
mdat = atom(b"mdat", bytes(samples))
write_all(("movie", "quicktime"), "40-tracks-of-1-million-samples.mov", bytes(ftyp) + mdat + bytes(moov))

# Targa in runs, known by its name: 4091 x 32767 of grey (type 11, 8 bits)
# and of colour (type 10, 16 bits), each 66,000 runs of 128 pixels and then
# nothing.
for name, kind, bits, pixel in (("grey-runs-beyond-its-data.tga", 11, 8, b"\x80"),
                                ("colour-runs-beyond-its-data.tga", 10, 16, b"\x10\x42")):
    targa = struct.pack("<BBBHHBHHHHBB", 0, 0, kind, 0, 0, 0, 0, 0, 4091, 32767, bits, 0x20)
    write_all(stills, name, targa + (b"\xff" + pixel) * 66000)

# PNG: 4091 x 32767 RGBA of 16 bits over one 1 MB IDAT of a zlib header and
# random bytes (a fixed seed): just enough data for deflate's best ratio.
rows = 32767 * (1 + 4091 * 8)
idat = b"\x78\x9c" + random.Random(20261213).randbytes((1 << 20) - 2)
assert len(idat) * 1032 >= rows
png16 = signature + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 4091, 32767, 16, 6, 0, 0, 0))
png16 += png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b"")
write_all(stills + ("movie", "png"), "rgba16-png-of-random-data.png", png16)

# WebP: a 64 x 64 lossy picture of ffmpeg's (RIFF/WEBP/VP8, no VP8X) whose
# frame header then says 4091 x 16383.
webp = made_by_ffmpeg("small.webp", ["-f", "lavfi", "-i", "testsrc2=size=64x64", "-frames:v", "1", "-c:v",
                                     "libwebp"])
assert webp[12:16] == b"VP8 "
start = webp.index(b"\x9d\x01\x2a", 20)
webp[start + 3:start + 7] = struct.pack("<HH", 4091, 16383)
write_all(stills, "webp-frame-beyond-its-data.webp", bytes(webp))


def bmp(width, height, bits, compression, palette, rows, core=False):
    if core:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(rows), 2835, 2835,
                           len(palette) // 4, 0)
    start = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", start + len(rows), 0, 0, start) + info + palette + rows


# BMP cut short: 1000 x 1000 in runs of 8 bits (a 256-colour palette, eight
# runs of 255 pixels of 0x80, no end-of-bitmap code) and of 4 bits; 24-bit
# with the 12-byte OS/2 header and 100 bytes of its 3 MB of rows.
write_all(stills, "bmp-rle8-cut-short.bmp", bmp(1000, 1000, 8, 1, bytes(1024), b"\xff\x80" * 8))
write_all(stills, "bmp-rle4-cut-short.bmp", bmp(1000, 1000, 4, 2, bytes(64), b"\xff\x80" * 8))
write_all(stills, "bmp-os2-header-cut-short.bmp", bmp(1000, 1000, 24, 0, b"", bytes(100), core=True))
assert [len(open(os.path.join(ROOT, "picture", name), "rb").read()) for name in
        ("bmp-rle8-cut-short.bmp", "bmp-rle4-cut-short.bmp")] == [1094, 134]

# GIF: an 800 x 600 picture of ffmpeg's whose LZW sub-blocks are cut at a
# quarter, then a block terminator and the trailer.
gif = made_by_ffmpeg("big.gif", ["-f", "lavfi", "-i", "testsrc2=size=800x600", "-frames:v", "1"])
at = gif.index(b"\x2c", 13 + 3 * 256 if gif[10] & 0x80 else 13)
at += 10 + (3 << ((gif[at + 9] & 7) + 1) if gif[at + 9] & 0x80 else 0) + 1  # descriptor, table, code size
blocks = []
while gif[at]:
    blocks.append(bytes(gif[at:at + 1 + gif[at]]))
    at += 1 + gif[at]
cut = bytes(gif[:at - sum(map(len, blocks))]) + b"".join(blocks[:len(blocks) // 4]) + b"\0\x3b"
write_all(stills + ("movie",), "gif-lzw-cut-at-a-quarter.gif", cut)

# JPEG: a 1600 x 1200 picture of ffmpeg's cut at a quarter of its scan with
# its end marker put back, and the same with a 0x00 before its scan's
# marker.
jpeg_file = made_by_ffmpeg("big.jpg", ["-f", "lavfi", "-i", "testsrc2=size=1600x1200", "-frames:v", "1",
                                       "-q:v", "3"])
scan = jpeg_file.index(b"\xff\xda")
scan_data = scan + 2 + struct.unpack(">H", jpeg_file[scan + 2:scan + 4])[0]
quarter = bytes(jpeg_file[:scan_data + (len(jpeg_file) - 2 - scan_data) // 4]) + b"\xff\xd9"
write_all(stills + ("jpeg",), "jpeg-scan-cut-at-a-quarter.jpg", quarter)
write_all(stills + ("jpeg",), "jpeg-scan-cut-with-byte-before-its-marker.jpg",
          quarter[:scan] + b"\0" + quarter[scan:])

# AVI: two 2 x 2 frames whose OpenDML super index names one standard index
# of their two entries 60,000 times.
def riff(kind, data):
    return kind + struct.pack("<I", len(data)) + data + bytes(len(data) % 2)


def riff_list(kind, data):
    return riff(b"LIST", kind + data)


frame = bytes(16)  # 2 rows of 2 BGR pixels, each row padded to 4 bytes
avih = riff(b"avih", struct.pack("<14I", 200000, 80, 0, 0, 2, 0, 1, 16, 2, 2, 0, 0, 0, 0))
strh = riff(b"strh", b"vids" + bytes(4) + struct.pack("<IHHIIIIIIiI", 0, 0, 0, 0, 1, 5, 0, 2, 16, -1, 0)
            + struct.pack("<4h", 0, 0, 2, 2))
strf = riff(b"strf", struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0))
repeats = 60000
indx_bytes = 8 + 24 + 16 * repeats
hdrl = riff_list(b"hdrl", avih + riff_list(b"strl", strh + strf + bytes(indx_bytes)))
movi_at = 12 + len(hdrl) + 8  # the movi list's data, after its type
ix00_at = movi_at + 4
ix00_length = 8 + 24 + 2 * 8
frames_at = ix00_at + ix00_length
ix00 = riff(b"ix00", struct.pack("<HBBI", 2, 0, 1, 2) + b"00db" + struct.pack("<QI", frames_at, 0)
            + struct.pack("<II", 8, 16) + struct.pack("<II", 8 + 24, 16))
assert len(ix00) == ix00_length
indx = riff(b"indx", struct.pack("<HBBI", 4, 0, 0, repeats) + b"00db" + bytes(12)
            + struct.pack("<QII", ix00_at, ix00_length, 2) * repeats)
hdrl = riff_list(b"hdrl", avih + riff_list(b"strl", strh + strf + indx))
movi = riff_list(b"movi", ix00 + riff(b"00db", frame) * 2)
write("movie", "avi-super-index-naming-one-index-60000-times.avi", riff(b"RIFF", b"AVI " + hdrl + movi))


# FITS: 64 x 48 of 8 bits with NAXIS 104 (every axis past the second of 1),
# 14,400 bytes; and the same with NAXIS 999.
def fits_of_axes(axes):
    cards = ["SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   = %20d" % axes,
             "NAXIS1  =                   64", "NAXIS2  =                   48"]
    cards += ["NAXIS%-3d= %20d" % (n, 1) for n in range(3, axes + 1)] + ["END"]
    header = b"".join(c.ljust(80).encode() for c in cards)
    header = header.ljust((len(header) + 2879) // 2880 * 2880, b" ")
    data = bytes((x * 37 + y * 11) % 256 for y in range(48) for x in range(64))
    return header + data.ljust((len(data) + 2879) // 2880 * 2880, b"\0")


assert len(fits_of_axes(104)) == 14400
for axes in (104, 999):
    write_all(("fits", "fitsheader"), "naxis-%d.fits" % axes, fits_of_axes(axes))
