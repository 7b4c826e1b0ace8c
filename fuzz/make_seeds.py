#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under fuzz/seeds/<target>/:
what the program's own writers make (workspaces, pictures, raw and FITS
stacks, by the fuzz_write_seeds program of a build), and small files of other
programs (pictures and short movies, by ffmpeg and ImageMagick). Each seed
is a few kilobytes at most, so that the fuzzer mutates them quickly.
    python3 fuzz/make_seeds.py [BUILD-DIR]   (default build/test-plain)
"""
import gzip
import os
import shutil
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "test-plain")


def ffmpeg(*args):
    # Bit-exact output without metadata, so that the files do not change
    # from one run to the next.
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def source(size, frames=1, rate=5):
    return ["-f", "lavfi", "-i", f"testsrc2=size={size}:rate={rate}", "-frames:v", str(frames),
            "-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1"]


def atom(kind, data):
    return (len(data) + 8).to_bytes(4, "big") + kind + data


def main():
    shutil.rmtree(SEEDS, ignore_errors=True)
    writer = os.path.join(BUILD, "fuzz", "fuzz_write_seeds")
    subprocess.run([writer, SEEDS], check=True)

    # raw: geometry 0 (4 x 4 pixels of one byte a sample), which the Save
    # Raw encoder never writes; the first byte chooses the geometry.
    with open(os.path.join(SEEDS, "raw", "4x4-8bit.raw"), "wb") as f:
        f.write(bytes([0]) + bytes((i * 37) & 0xFF for i in range(48)))

    # fits: the 16-bit seed compressed, as gzip files reach the reader.
    with open(os.path.join(SEEDS, "fits", "9x7-16bit.fit"), "rb") as f:
        plain = f.read()
    with open(os.path.join(SEEDS, "fits", "9x7-16bit.fit.gz"), "wb") as f:
        f.write(gzip.compress(plain, mtime=0))
    # A 512 x 512 16-bit ramp compressed: CFITSIO reads it long after the
    # open, so a buffer that did not live as long as the file shows.
    cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
             "NAXIS1  =                  512", "NAXIS2  =                  512", "END"]
    header = "".join(card.ljust(80) for card in cards).ljust(2880).encode("ascii")
    data = b"".join(((x + y) % 4096).to_bytes(2, "big") for y in range(512) for x in range(512))
    data += bytes(-len(data) % 2880)
    with open(os.path.join(SEEDS, "fits", "512x512-16bit.fit.gz"), "wb") as f:
        f.write(gzip.compress(header + data, mtime=0))

    # picture and calibration: pictures of other programs (Targa, known by
    # its name, in runs).
    for target, size in (("picture", "16x12"), ("calibration", "64x48")):
        folder = os.path.join(SEEDS, target)
        ffmpeg(*source(size), "-pix_fmt", "rgb24", os.path.join(folder, "testsrc.png"))
        ffmpeg(*source(size), "-pix_fmt", "rgb8", os.path.join(folder, "testsrc.gif"))
        ffmpeg(*source(size), "-q:v", "8", os.path.join(folder, "testsrc.jpg"))
        ffmpeg(*source(size), os.path.join(folder, "testsrc.tga"))

    # movie: a few frames in the containers and codecs cameras write.
    movie = os.path.join(SEEDS, "movie")
    os.makedirs(movie, exist_ok=True)
    ffmpeg(*source("16x12", 6), "-c:v", "mjpeg", "-q:v", "8", "-f", "mov", os.path.join(movie, "mjpeg.mov"))
    ffmpeg(*source("16x12", 4), "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-f", "avi", os.path.join(movie, "raw.avi"))
    ffmpeg(*source("16x12", 6), "-c:v", "mpeg4", "-g", "3", "-q:v", "10", "-f", "mp4", os.path.join(movie, "mpeg4.mp4"))
    ffmpeg(*source("16x12", 4), "-c:v", "ffv1", "-f", "matroska", os.path.join(movie, "ffv1.mkv"))

    # The screens, the JPEG scan counter, the TIFF directory and the
    # program's own PNG decoder: pictures of each kind they read, as
    # ffmpeg and ImageMagick write them.
    def picture(target, name, *args):
        os.makedirs(os.path.join(SEEDS, target), exist_ok=True)
        ffmpeg(*source("16x12"), *args, os.path.join(SEEDS, target, name))

    def magick(target, name, *args, kind=""):
        os.makedirs(os.path.join(SEEDS, target), exist_ok=True)
        subprocess.run(["convert", os.path.join(SEEDS, "png", "rgb.png"), *args, "+set", "date:create", "+set",
                        "date:modify", kind + os.path.join(SEEDS, target, name)], check=True)

    for name, pix_fmt in (("grey.png", "gray"), ("grey-alpha.png", "ya8"), ("rgb.png", "rgb24"),
                          ("rgba.png", "rgba"), ("rgb-16bit.png", "rgb48be"), ("palette.png", "pal8")):
        picture("png", name, "-pix_fmt", pix_fmt)
    magick("png", "interlaced.png", "-interlace", "PNG")
    for name, args in (("testsrc.png", ["-pix_fmt", "rgb24"]), ("testsrc.gif", ["-pix_fmt", "rgb8"]),
                       ("testsrc.jpg", ["-q:v", "8"]), ("testsrc.bmp", []), ("rle.tga", []),
                       ("plain.tga", ["-rle", "0"]), ("lossy.webp", ["-c:v", "libwebp"]),
                       ("lossless.webp", ["-c:v", "libwebp", "-lossless", "1"]), ("rle.sgi", [])):
        picture("screens", name, *args)
    for name, args in (("420.jpg", ["-pix_fmt", "yuvj420p"]), ("444.jpg", ["-pix_fmt", "yuvj444p"]),
                       ("grey.jpg", ["-pix_fmt", "gray"])):
        picture("jpeg", name, "-q:v", "8", *args)
    magick("jpeg", "progressive.jpg", "-interlace", "JPEG", "-quality", "60")
    magick("jpeg", "restart-markers.jpg", "-define", "jpeg:restart-interval=1", "-quality", "60")
    for name, args in (("deflate.tif", ["-compress", "zip"]),
                       ("lzw-strips-of-4.tif", ["-compress", "lzw", "-define", "tiff:rows-per-strip=4"]),
                       ("planar.tif", ["-interlace", "plane", "-compress", "none"]),
                       ("tiled.tif", ["-define", "tiff:tile-geometry=16x16", "-compress", "zip"]),
                       ("grey-16bit-msb.tif", ["-colorspace", "gray", "-depth", "16", "-endian", "MSB"]),
                       ("unassociated-alpha.tif", ["-alpha", "set", "-define", "tiff:alpha=unassociated"]),
                       ("big.tif", ["-compress", "rle"])):
        magick("tiff", name, *args, kind="TIFF64:" if name == "big.tif" else "")

    # quicktime: movies of several tracks, in fragments, and one whose movie
    # atom is compressed (moov/cmov: dcom 'zlib', cmvd the inflated length
    # and the deflated atom).
    qt = os.path.join(SEEDS, "quicktime")
    os.makedirs(qt, exist_ok=True)
    # Picture and sound from one input, so that the muxer interleaves them
    # the same way each time.
    sound = ["-f", "lavfi", "-i", "testsrc2=size=16x12:rate=5[out0];sine=duration=0.8:sample_rate=2000[out1]",
             "-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1"]
    ffmpeg(*sound, "-frames:v", "2", "-c:v", "rawvideo", "-pix_fmt", "gray", "-c:a", "pcm_u8", "-f", "mov",
           os.path.join(qt, "video-and-sound.mov"))
    ffmpeg(*source("16x12", 2), "-map", "0", "-map", "0", "-c:v", "rawvideo", "-pix_fmt", "gray", "-f", "mov",
           os.path.join(qt, "two-video-tracks.mov"))
    ffmpeg(*sound, "-frames:v", "4", "-c:v", "mjpeg", "-q:v", "20", "-c:a", "pcm_u8", "-f", "mov",
           "-movflags", "frag_keyframe+empty_moov", "-frag_duration", "200000", os.path.join(qt, "fragments.mov"))
    with open(os.path.join(qt, "video-and-sound.mov"), "rb") as f:
        movie = f.read()
    at = movie.index(b"moov") - 4
    length = int.from_bytes(movie[at:at + 4], "big")
    moov = movie[at:at + length]
    deflated = zlib.compress(moov, 9)
    cmov = atom(b"cmov", atom(b"dcom", b"zlib") + atom(b"cmvd", len(moov).to_bytes(4, "big") + deflated))
    with open(os.path.join(qt, "compressed-header.mov"), "wb") as f:
        f.write(movie[:at] + atom(b"moov", cmov) + movie[at + length:])

    # fitsheader: the fits seeds, and a plane of three axes (the third of 1)
    # in 32-bit floating point.
    os.makedirs(os.path.join(SEEDS, "fitsheader"), exist_ok=True)
    for name in ("9x7-16bit.fit", "9x7-16bit.fit.gz"):
        shutil.copy(os.path.join(SEEDS, "fits", name), os.path.join(SEEDS, "fitsheader", name))
    cards = ["SIMPLE  =                    T", "BITPIX  =                  -32", "NAXIS   =                    3",
             "NAXIS1  =                    6", "NAXIS2  =                    4", "NAXIS3  =                    1", "END"]
    header = "".join(card.ljust(80) for card in cards).ljust(2880).encode("ascii")
    with open(os.path.join(SEEDS, "fitsheader", "6x4x1-float.fits"), "wb") as f:
        f.write(header + bytes(2880))

    for folder, _, files in sorted(os.walk(SEEDS)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            size = os.path.getsize(path)
            assert size <= 8192, f"{path} is {size} bytes: seeds stay small"
            print(f"{os.path.relpath(path, HERE)}: {size} bytes")


if __name__ == "__main__":
    main()
