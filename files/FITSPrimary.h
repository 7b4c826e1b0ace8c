// files/FITSPrimary.h: a FITS file's primary header and first image plane read
// into memory from its open descriptor, a gzip file inflated on the way.
#pragma once

#include <cstdint>
#include <vector>

enum class FITSPrimaryResult {
    ok,          // bytes hold the header and the first plane's data
    failed,      // unreadable file, damaged stream, bad header, or less data than declared
    outOfMemory, // the declared image is more than memory can hold
};

// Reads the open regular file fd from its start, inflating it when it opens
// with the gzip signature. The primary header is read first; its
// NAXIS1 × NAXIS2 × |BITPIX|/8 bytes of data are read only when the sides are
// in 1..maxSide, the file can hold that much (its own length, or 1032 times
// that for a gzip file: deflate expands no more) and the data plus
// extraBytesPerPixel per pixel fit in freeBytes; NAXIS must be 2..99. Nothing past the first
// plane is read; the last block is padded with zeros. A gzip file's header
// is at most 64 blocks long, a plain file's at most the file.
[[nodiscard]] FITSPrimaryResult ReadFITSPrimary(int fd, int maxSide, int64_t extraBytesPerPixel, int64_t freeBytes,
                                                std::vector<char>& bytes);

// True when the open regular file fd starts with the card "SIMPLE  =", as
// stored or, for a file that opens with the gzip signature, once inflated;
// no more than the first 64 KiB of a gzip file are read.
[[nodiscard]] bool StartsAsFITS(int fd);
