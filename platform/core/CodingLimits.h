// platform/core/CodingLimits.h: the most pixels (or bytes of samples) a byte
// of a picture codec's data can stand for, for every coding the readers judge.
#pragma once

#include <cstdint>

// A header claiming more than its data could fill is damaged, and is refused
// before its decoder allocates the picture. Each limit is the coding's best
// case (or above it, never below), so no complete file is refused.

// Deflate stops at 1032 bytes out for a byte in.
inline constexpr int64_t kMaxDeflatedBytesPerDataByte = 1032;

// LZW: a code stands for at most 4096 bytes (its table's size), and a code
// that long is 12 bits wide, so no LZW data holds more than 4096 / 1.5 =
// 2731 bytes a byte; narrower codes come from a smaller table and stand for
// less still. The bound is this one, not the 4096 of one code: that would
// let a 33.7 KB GIF claim a 4091 x 32767 screen (1 GB) its data could never
// fill, while a picture within this one is one LZW can code.
inline constexpr int64_t kMaxLzwBytesPerDataByte = 2731;

// GIF: a byte of LZW output is a pixel.
inline constexpr int64_t kMaxGifPixelsPerDataByte = kMaxLzwBytesPerDataByte;

// PNG and APNG: deflated, and a byte of 1-bit samples holds 8 pixels.
inline constexpr int64_t kMaxPngPixelsPerDataByte = 8 * kMaxDeflatedBytesPerDataByte;

// TIFF strips and tiles, in bytes of samples a byte of stored data: as
// stored, one; PackBits repeats a byte at most 128 times for two (64, with
// room to spare); deflate and LZW as above.
inline constexpr int64_t kMaxTiffUncompressedBytesPerDataByte = 1;
inline constexpr int64_t kMaxTiffPackBitsBytesPerDataByte = 128;

// Targa's runs: a packet of two bytes or more (a count, then one pixel of
// one byte or more) stands for at most 128 pixels.
inline constexpr int64_t kMaxTargaRlePixelsPerDataByte = 64;

// VP8 (lossy WebP): the first partition codes every macroblock's modes, and
// a key frame's are coded with fixed probabilities that cost more than 1.6
// bits a macroblock; a bit each, after a few bytes of slack for the frame's
// own header and the coder's last bytes, is the bound.
inline constexpr int64_t kMaxVp8MacroblocksPerFirstPartitionByte = 8;
inline constexpr int64_t kVp8FirstPartitionSlackBytes = 64;

// Run-length codings of the stills left to FFmpeg, in bytes of samples a
// byte of data: SGI's RLE repeats a sample at most 127 times for two bytes,
// PSD's PackBits at most 128 times (64, with room to spare, for both).
inline constexpr int64_t kMaxRunLengthBytesPerDataByte = 64;

// JPEG: every 8 × 8 block of every component costs at least a bit of
// Huffman code, so no JPEG holds more than 512 pixels a byte of its file;
// the limit leaves twice that.
inline constexpr int64_t kMaxJpegPixelsPerFileByte = 1024;

// TIFF strips and tiles in JPEG: a bit a block of 64 samples of 8 or 12
// bits is at most 768 bytes of samples a byte.
inline constexpr int64_t kMaxTiffJpegBytesPerDataByte = kMaxJpegPixelsPerFileByte;

// The still pictures left to FFmpeg (SGI, foreign PICT, Targa, PSD): none
// of their codings packs more than about a thousand pixels into a byte of the
// file (deflate, the strongest of them, stops at 1032 to 1).
inline constexpr int64_t kMaxStillPicturePixelsPerFileByte = 1024;
